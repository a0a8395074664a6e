// SPDX-License-Identifier: GPL-3.0-or-later
// tamsel: the serial monitor's entry.
#include "app/AddressSpace.h"
#include "app/CommandLine.h"
#include "app/StartOptions.h"
#include "app/TamselMain.h"
#include "app/WindowPlacement.h"
#include "link/ComError.h"
#include "link/PortDiscovery.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QScreen>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Output lost on a full disk is a failure, not a silent success.
int FinishOutput(const char* what) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "tamsel: could not write the %s: %s.\n", what, std::strerror(errno));
    return 1;
}

// --list: the ports and what is behind them, from sysfs only; no display needed.
int ListPorts() {
    try {
        for (const std::string& port : tamsel::ListSerialPorts()) {
            const std::string description = tamsel::DescribePort(port);
            std::printf("%s%s%s\n", port.c_str(), description.empty() ? "" : "\t", description.c_str());
        }
        return FinishOutput("port list");
    } catch (const tamsel::EComPort& e) {
        std::fprintf(stderr, "tamsel: the serial ports could not be listed: %s\n", e.what());
        return 1;
    }
}

// The frame is known only once the window is shown: under Wayland Qt draws it itself and knows
// it at once, under X the window manager adds it a little later. When window and frame together
// do not fit the screen, the window moves and gives up the frame's size, once.
class KeepFrameOnScreen : public QObject {
public:
    explicit KeepFrameOnScreen(QWidget& window) : QObject(&window), m_window(window) {
        if (!Place()) window.installEventFilter(this);
    }

private:
    // The frame comes with no event of its own: it is looked for whenever the window is moved,
    // resized, activated or painted (the window manager maps it framed), until it is known.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::UpdateRequest:
        case QEvent::Paint:
            if (Place()) m_window.removeEventFilter(this);
            break;
        default:
            break;
        }
        return false;
    }

    // False while the frame is not known yet.
    bool Place() {
        const QScreen* screen = m_window.screen();
        const QRect client = m_window.geometry(), outer = m_window.frameGeometry();
        const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                             outer.right() - client.right(), outer.bottom() - client.bottom());
        if (!screen || frame.isNull()) return false;
        const QRect placed = tamsel::PlaceWindow(client.size(), screen->availableGeometry(),
                                                 m_window.minimumSizeHint(), frame);
        if (!screen->availableGeometry().contains(outer)) m_window.setGeometry(placed);
        return true;
    }

    QWidget& m_window;
};

QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    // Read before any GUI exists, so help, version, listing and mistakes need no display.
    using Action = tamsel::CommandLineOptions::Action;
    const tamsel::CommandLineResult command = tamsel::ParseCommandLine(Arguments(argc, argv));
    if (command.IsError()) {
        std::fputs(command.message.toLocal8Bit().constData(), stderr);
        return command.exitCode;
    }
    if (command.options.action == Action::ListPorts) return ListPorts();
    if (command.options.action != Action::Run) {
        std::fputs(command.message.toLocal8Bit().constData(), stdout);
        return FinishOutput(command.options.action == Action::ShowHelp ? "help" : "version");
    }

    if (!CheckDisplay()) return 2;
    // Under a file-size limit a save or log write then fails with a message instead of ending
    // the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    tamsel::SpareAddressSpace();
    // The desktop entry's name: Wayland compositors match the window to it (and to its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("tamsel"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("tamsel"), QIcon(QStringLiteral(":/tamsel.png"))));
    tamsel::TMainForm MainForm;
    tamsel::ApplyStartOptions(MainForm, command.options);
    MainForm.show();
    new KeepFrameOnScreen(MainForm); // the window's child
    return application.exec();
}
