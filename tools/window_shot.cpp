// SPDX-License-Identifier: GPL-3.0-or-later
// Photographs the real window for the README: a pseudo-terminal plays the device, sends a few
// lines (and, with --meter, a reading in meter mode), then the X server's picture of the window
// is saved. Run under Xvfb: tools/window-shots.
#include "app/TamselMain.h"
#include "lines/LinePane.h"
#include "meter/TrackBar.h"
#include "support/Pty.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_shot OUT.png [--meter]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const bool meter = argc > 2 && QByteArray(argv[2]) == "--meter";

    tamsel::test::Pty device;
    const std::string port = device.path();

    tamsel::TMainForm form([&] { return std::vector<std::string>{port}; });
    form.show();
    form.OpenCOM->click();
    auto send = [&](const char* text) { device.Write(text); };
    send("tamsel sensor v1.2 ready\r\n");
    send("T=23.5 C  RH=41 %\r\nT=23.6 C  RH=41 %\r\nT=23.6 C  RH=40 %\r\n");
    send("ctrl bytes: \x01\x1b[0m end\r\n");
    if (meter) {
        QTimer::singleShot(300, [&] {
            form.Meter_btnClick();
            form.SensorMax->setValue(1000); // as a user would drag it, so Max shows its band top
            send("a:955\r\n");
        });
    }
    form.SerialOut->setText(QStringLiteral("AT+READ?"));
    QTimer::singleShot(900, [&] {
        const QPixmap shot = form.screen()->grabWindow(form.winId());
        const bool saved = shot.save(out);
        std::printf("%s %dx%d\n", saved ? "saved" : "NOT saved", shot.width(), shot.height());
        form.close();
    });
    return app.exec();
}
