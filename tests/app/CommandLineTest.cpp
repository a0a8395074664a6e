// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as a table: each option, bad values and unknown options, with no application
// object and no display.
#include "app/CommandLine.h"

#include <QTest>

using namespace tamsel;
using Action = CommandLineOptions::Action;

// Lets Action travel through QVariant, which QTest uses to store table columns and QFETCH uses to
// read them. The macro has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(tamsel::CommandLineOptions::Action)

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs the slots by name: it calls readsOptions_data once to fill the table, then
    // readsOptions once for each row. Renaming one of a pair breaks the link. Slots without a
    // _data partner run once.
    void readsOptions_data();
    void readsOptions();
    void refusesBadCommandLinesWithExitCode2_data();
    void refusesBadCommandLinesWithExitCode2();
    void helpNamesEveryOptionAndVersionTheProgram();
    void readsTheLogFile_data();
    void readsTheLogFile();
    void readsTheViewAndColours_data();
    void readsTheViewAndColours();
    void readsThePlotOption();
};

// The marks for an absent option stand in for empty optionals, which readsOptions converts with
// value_or. A baud of 0 lies below the lowest accepted rate, so it cannot be confused with one
// that was given.
void CommandLineTest::readsOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("port"); // "-" for none
    QTest::addColumn<int>("baud");     // 0 for none
    QTest::addColumn<bool>("open");

    QTest::newRow("no options: plain start-up") << QStringList{} << Action::Run << "-" << 0 << false;
    QTest::newRow("--port") << QStringList{"--port", "/dev/ttyUSB7"} << Action::Run << "/dev/ttyUSB7" << 0
                            << false;
    // Both spellings of a value, as the next argument or after an equals sign, must give the same
    // result.
    QTest::newRow("--port=") << QStringList{"--port=/dev/pts/4"} << Action::Run << "/dev/pts/4" << 0 << false;
    QTest::newRow("--baud") << QStringList{"--baud", "9600"} << Action::Run << "-" << 9600 << false;
    QTest::newRow("lowest rate of the list")
        << QStringList{"--baud=1200"} << Action::Run << "-" << 1200 << false;
    // Any whole number in the range is accepted, not just the usual rates.
    QTest::newRow("a rate the list lacks")
        << QStringList{"--baud", "250000"} << Action::Run << "-" << 250000 << false;
    // The limits themselves are valid. The table of refusals holds their neighbours, 49 and
    // 12000001.
    QTest::newRow("lowest rate") << QStringList{"--baud=50"} << Action::Run << "-" << 50 << false;
    QTest::newRow("highest rate") << QStringList{"--baud=12000000"} << Action::Run << "-" << 12000000
                                  << false;
    // --open needs neither --port nor --baud beside it; both stay unset in the result.
    QTest::newRow("--open") << QStringList{"--open"} << Action::Run << "-" << 0 << true;
    QTest::newRow("all three") << QStringList{"--open", "--baud", "57600", "--port", "/dev/ttyACM0"}
                               << Action::Run << "/dev/ttyACM0" << 57600 << true;
    // One dash before a long name must read as that option, not as a run of one-letter options.
    QTest::newRow("single dash") << QStringList{"-port", "/dev/ttyS1"} << Action::Run << "/dev/ttyS1" << 0
                                 << false;
    QTest::newRow("last value counts")
        << QStringList{"--baud", "2400", "--baud", "4800"} << Action::Run << "-" << 4800 << false;
    QTest::newRow("--list") << QStringList{"--list"} << Action::ListPorts << "-" << 0 << false;
    QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << "-" << 0 << false;
    QTest::newRow("-h") << QStringList{"-h"} << Action::ShowHelp << "-" << 0 << false;
    QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << "-" << 0 << false;
    // An action chosen earlier on the line does not keep --help from taking over.
    QTest::newRow("help wins over the rest")
        << QStringList{"--list", "--help"} << Action::ShowHelp << "-" << 0 << false;
    // The parser has to know that -platform takes a value: otherwise "offscreen" would be left as
    // a bare word, which is an error. The --open at the end shows that the program's own options
    // are still read after Qt's.
    QTest::newRow("Qt's own options are left to Qt")
        << QStringList{"-platform", "offscreen", "-reverse", "--open"} << Action::Run << "-" << 0 << true;
    // These cover options with a separate value and one with its value attached after an equals
    // sign.
    QTest::newRow("and their X11 spellings")
        << QStringList{"-geometry", "800x600", "-title", "t", "-name", "n", "-qmljsdebugger=port:3768",
                       "--open"}
        << Action::Run << "-" << 0 << true;
}

void CommandLineTest::readsOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(bool, open);
    // ParseCommandLine takes the list as a program receives it, with the program name first, so
    // the tables leave the name out and it is added here.
    arguments.prepend(QStringLiteral("tamsel"));

    const CommandLineResult result = ParseCommandLine(arguments);
    // Checked first so that an unexpected refusal shows its message; a failed check returns from
    // the slot and skips the comparisons below.
    QVERIFY2(!result.IsError(), qPrintable(result.message));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.options.action, action);
    QCOMPARE(result.options.port.value_or(QStringLiteral("-")), port);
    QCOMPARE(result.options.baud.value_or(0), baud);
    QCOMPARE(result.options.open, open);
}

// The second column is a fragment that the message must contain, not the whole message. Some rows
// give a full sentence to pin the wording and others only enough to identify the reason.
void CommandLineTest::refusesBadCommandLinesWithExitCode2_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "Unknown option 'x'";
    QTest::newRow("--port without a value") << QStringList{"--port"} << "Missing value after '--port'";
    // An empty value is a different mistake from a missing one and gets its own message.
    QTest::newRow("--port with an empty value") << QStringList{"--port="} << "--port needs a device path";
    QTest::newRow("--baud without a value") << QStringList{"--baud"} << "Missing value after '--baud'";
    QTest::newRow("--baud not a number")
        << QStringList{"--baud", "fast"}
        << "--baud 'fast' is not a rate: give any whole number from 50 to 12000000.";
    QTest::newRow("--baud below the range") << QStringList{"--baud", "49"} << "--baud '49' is not a rate";
    QTest::newRow("--baud above the range")
        << QStringList{"--baud", "12000001"} << "--baud '12000001' is not a rate";
    // The equals sign ties -9600 to --baud, so it is judged as a rate and not as an argument that
    // starts with a dash.
    QTest::newRow("--baud negative") << QStringList{"--baud=-9600"} << "is not a rate";
    // The whole value must be a number; the leading 9600 is not accepted on its own.
    QTest::newRow("--baud with junk") << QStringList{"--baud", "9600x"} << "is not a rate";
    QTest::newRow("--baud not whole") << QStringList{"--baud", "9600.5"} << "is not a rate";
    // A device path is only taken through --port.
    QTest::newRow("a bare word") << QStringList{"/dev/ttyUSB0"} << "unexpected argument '/dev/ttyUSB0'";
    QTest::newRow("--log without a value") << QStringList{"--log"} << "Missing value after '--log'";
    QTest::newRow("--log with an empty value") << QStringList{"--log="} << "--log needs a file name";
    QTest::newRow("--view unknown") << QStringList{"--view", "ebcdic"}
                                    << "--view 'ebcdic' is not one of latin1, utf8, hex.";
    QTest::newRow("--view without a value") << QStringList{"--view"} << "Missing value after '--view'";
    QTest::newRow("--colours unknown") << QStringList{"--colours=yes"} << "--colours 'yes' is not on or off.";
    // A bad value wins over --help, although --help wins over other actions.
    QTest::newRow("bad value next to --help") << QStringList{"--help", "--baud", "7"} << "is not a rate";
}

void CommandLineTest::refusesBadCommandLinesWithExitCode2() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    arguments.prepend(QStringLiteral("tamsel"));

    const CommandLineResult result = ParseCommandLine(arguments);
    QVERIFY(result.IsError());
    QCOMPARE(result.exitCode, 2);
    // Each refusal has the same frame: the program name in front, the reason, and a pointer to the
    // help.
    QVERIFY2(result.message.startsWith(QStringLiteral("tamsel: ")), qPrintable(result.message));
    QVERIFY2(result.message.contains(says), qPrintable(result.message));
    QVERIFY2(result.message.contains(QStringLiteral("tamsel --help")), qPrintable(result.message));
}

void CommandLineTest::helpNamesEveryOptionAndVersionTheProgram() {
    const CommandLineResult help = ParseCommandLine({QStringLiteral("tamsel"), QStringLiteral("--help")});
    QVERIFY(help.message.startsWith(QStringLiteral("Usage: tamsel [options]")));
    // Options with a value are matched together with their placeholder, so changing either in the
    // help text fails here. A new option is covered only once it is added to this list.
    for (const char* option : {"--help", "--version", "--list", "--port <PATH>", "--baud <N>", "--open",
                               "--log <FILE>", "--view <VIEW>", "--colours <on|off>", "--plot"})
        QVERIFY2(help.message.contains(QLatin1String(option)), option);
    // This searches the whole text, so the help cannot use the word "platform" for any other
    // purpose either.
    QVERIFY2(!help.message.contains(QLatin1String("platform")), "Qt's options stay out of the help");

    const CommandLineResult version =
        ParseCommandLine({QStringLiteral("tamsel"), QStringLiteral("--version")});
    QVERIFY(version.message.startsWith(QStringLiteral("tamsel monitor ")));
    // The text carries its own final newline.
    QVERIFY(version.message.endsWith(QLatin1Char('\n')));
}

void CommandLineTest::readsTheLogFile_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("log"); // "-" for none
    QTest::newRow("no --log") << QStringList{"--open"} << "-";
    QTest::newRow("--log FILE") << QStringList{"--log", "rx.log"} << "rx.log";
    // The space in the file name survives because the arguments arrive already split and the value
    // is one list element.
    QTest::newRow("--log=FILE with --open") << QStringList{"--open", "--log=/tmp/a b.log"} << "/tmp/a b.log";
}

void CommandLineTest::readsTheLogFile() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, log);
    arguments.prepend(QStringLiteral("tamsel"));
    const CommandLineResult result = ParseCommandLine(arguments);
    QVERIFY2(!result.IsError(), qPrintable(result.message));
    QCOMPARE(result.options.log.value_or(QStringLiteral("-")), log);
}

// Each option is tried without the other, so setting one must leave the other unset.
void CommandLineTest::readsTheViewAndColours_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("view");    // "-" for none
    QTest::addColumn<QString>("colours"); // "-" for none
    QTest::newRow("neither") << QStringList{} << "-"
                             << "-";
    QTest::newRow("--view utf8") << QStringList{"--view", "utf8"} << "utf8"
                                 << "-";
    QTest::newRow("--view hex") << QStringList{"--view", "hex"} << "hex"
                                << "-";
    QTest::newRow("--view=latin1 --colours on") << QStringList{"--view=latin1", "--colours", "on"} << "latin1"
                                                << "on";
    QTest::newRow("--colours off") << QStringList{"--colours=off"} << "-"
                                   << "off";
}

void CommandLineTest::readsTheViewAndColours() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, view);
    QFETCH(QString, colours);
    arguments.prepend(QStringLiteral("tamsel"));
    const CommandLineResult result = ParseCommandLine(arguments);
    QVERIFY2(!result.IsError(), qPrintable(result.message));
    QCOMPARE(result.options.view.value_or(QStringLiteral("-")), view);
    // Colours have three states: not given, on and off. The outer test asks whether a value was
    // given and the inner one reads it, so "--colours=off" yields "off" and not the "-" of an
    // absent option.
    const auto& c = result.options.colours;
    QCOMPARE(c ? QString::fromLatin1(*c ? "on" : "off") : QStringLiteral("-"), colours);
}

void CommandLineTest::readsThePlotOption() {
    // Without --plot the flag must be false; the second call then shows that it takes no value, as
    // the --open after it is still read as an option.
    QVERIFY(!ParseCommandLine({QStringLiteral("tamsel"), QStringLiteral("--open")}).options.plot);
    const CommandLineResult result =
        ParseCommandLine({QStringLiteral("tamsel"), QStringLiteral("--plot"), QStringLiteral("--open")});
    QVERIFY2(!result.IsError(), qPrintable(result.message));
    QVERIFY(result.options.plot);
    QVERIFY(result.options.open);
}

QTEST_APPLESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
