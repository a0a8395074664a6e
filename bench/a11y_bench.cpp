// SPDX-License-Identifier: GPL-3.0-or-later
// Receive rate with accessibility on: one table row of the 32-byte stream through the real
// window, as in receive_bench, labelled by the caller (bench/a11y runs it with and without an
// AT-SPI bus and a listening client).
//
//   build/bench/a11y_bench --label TEXT [--mb N] [--header]
#include "Args.h"
#include "EndToEnd.h"

#include <QAccessible>
#include <QApplication>
#include <cstdio>

using namespace tamsel::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsel monitor"));
    const auto mb = static_cast<std::size_t>(Arg(argc, argv, "--mb", 96));
    constexpr std::size_t kLength = 32;
    if (HasFlag(argc, argv, "--header"))
        std::printf(
            "| accessibility | Qt accessibility active | MB/s | raw pty MB/s (best of 3) | ratio | max GUI "
            "stall ms | key to paint ms | exact |\n|---|---|---|---|---|---|---|---|\n");
    const std::size_t lines = mb * 1'000'000 / kLength;
    double raw = 0;
    for (int i = 0; i < 3; ++i)
        raw = std::max(raw, RawDrain(lines, kLength).mbps);
    const Result r = EndToEnd(NewWindow, lines, kLength);
    std::printf("| %s | %s | %.1f | %.1f | %.0f %% | %.1f | %s | %s |\n",
                ArgText(argc, argv, "--label", "?").c_str(), QAccessible::isActive() ? "yes" : "no", r.mbps,
                raw, 100 * r.mbps / raw, r.maxStallMs, r.KeyToPaintText().c_str(), r.exact ? "yes" : "NO");
    return 0;
}
