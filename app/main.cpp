// tamsel: the serial monitor's entry.
#include "TamselMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace {

// Without a display Qt would abort with a plugin message; say plainly what is missing instead.
bool HaveDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

int main(int argc, char* argv[]) {
    if (!HaveDisplay()) {
        std::fprintf(stderr, "tamsel: no desktop session found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                             "tamsel monitor is a desktop program: start it from a graphical session.\n");
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    tamsel::TMainForm MainForm;
    MainForm.show();
    return application.exec();
}
