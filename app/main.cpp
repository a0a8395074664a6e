// tamsel: the serial monitor's entry.
#include "TamselMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A local X display ":N" answers on /tmp/.X11-unix/XN; other forms are left for Qt to try.
bool LocalX11DisplayAnswers(std::string display) {
    if (display.rfind("unix:", 0) == 0) display.erase(0, 4);
    if (display.empty() || display[0] != ':') return true;
    const std::string number = display.substr(1, display.find('.') - 1);
    return ::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0;
}

// Without a display Qt would abort with a plugin message; say plainly what is missing instead.
bool CheckDisplay() {
    if (IsSet("QT_QPA_PLATFORM") || IsSet("WAYLAND_DISPLAY")) return true;
    if (!IsSet("DISPLAY")) {
        std::fprintf(stderr,
                     "tamsel: no desktop session found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "tamsel monitor is a desktop program: start it from a graphical session.\n");
        return false;
    }
    if (!LocalX11DisplayAnswers(std::getenv("DISPLAY"))) {
        std::fprintf(stderr,
                     "tamsel: the desktop session's display %s does not answer.\n"
                     "tamsel monitor is a desktop program: start it from a running graphical session.\n",
                     std::getenv("DISPLAY"));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (!CheckDisplay()) return 2;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    tamsel::TMainForm MainForm;
    MainForm.show();
    return application.exec();
}
