// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include "link/RateTable.h"

#include <QCommandLineParser>

namespace tamsel {

namespace {

// Options the Qt GUI library reads for itself from the same command line (QGuiApplication,
// QApplication). They are accepted here and left to Qt.
QList<QCommandLineOption> QtOwnOptions() {
    QList<QCommandLineOption> options;
    // The X11 names (-geometry, -title, -icon, -name) are Qt's older spellings, still taken;
    // -qmljsdebugger comes as -qmljsdebugger=VALUE.
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "display", "style", "stylesheet", "session",
                             "geometry", "title", "icon", "name", "qmljsdebugger"})
        options.append(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    // These take no value. Given a value name like those above, the parser would swallow the next
    // argument as theirs.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        options.append(QCommandLineOption(QString::fromLatin1(name), QString()));
    // Hidden, so that --help lists only the program's own options.
    for (QCommandLineOption& option : options)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    return options;
}

// The options are left at their defaults and the exit code is not zero, which is what IsError
// tests.
CommandLineResult Bad(const QString& what) {
    return {{},
            QStringLiteral("tamsel: %1\nTry 'tamsel --help' for more information.\n").arg(what),
            kBadCommandLine};
}

// toInt gives 0 when it fails, so the flag is looked at before the value. Text such as "fast", an
// empty string and a number too large for an int all end as nullopt, the same as a number outside
// the accepted rates.
std::optional<int> AcceptedRate(const QString& text) {
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    if (!isNumber || !IsAcceptedRate(value)) return std::nullopt;
    return value;
}

// Used by both the help text and the --baud error, so the two state the same limits.
QString RateRange() {
    return QStringLiteral("any whole number from %1 to %2").arg(kLowestRate).arg(kHighestRate);
}

// The program's own options.
struct Options {
    // An option with a last string, such as "PATH", takes a value of that name; the ones without
    // it are plain flags. ReadValues and ParseCommandLine query the parser with these same
    // objects, so an option's spelling stands in one place. A new option also has to be added to
    // the addOptions list in ParseCommandLine.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("Print the serial ports found, one per line with a description of "
                                           "the device, and exit. Needs no display.")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("Select the port PATH (added to the list if the system does not "
                                           "list it): a device, or rfc2217://HOST:PORT or tcp://HOST:PORT "
                                           "for a port on another machine."),
                            QStringLiteral("PATH")};
    QCommandLineOption baud{QStringLiteral("baud"),
                            QStringLiteral("Select the rate N bits/s: %1 (the list offers 1200 to "
                                           "115200; another rate is added to it).")
                                .arg(RateRange()),
                            QStringLiteral("N")};
    QCommandLineOption open{QStringLiteral("open"),
                            QStringLiteral("Press \"Open COM\" once the window is up.")};
    QCommandLineOption log{
        QStringLiteral("log"),
        QStringLiteral("Append every received byte to FILE, exactly as it came (CR kept)."),
        QStringLiteral("FILE")};
    QCommandLineOption view{
        QStringLiteral("view"),
        QStringLiteral("Show received bytes as latin1 (one character per byte), utf8 or hex, "
                       "for this run."),
        QStringLiteral("VIEW")};
    QCommandLineOption colours{QStringLiteral("colours"),
                               QStringLiteral("Draw colour escape sequences as colours (on) or show their "
                                              "bytes (off), for this run."),
                               QStringLiteral("on|off")};
    QCommandLineOption plot{QStringLiteral("plot"),
                            QStringLiteral("Show the \"Plot values\" window once the window is up.")};
};

// Port, rate, --open and log file into `options`; the error text when a value is unusable.
QString ReadValues(const QCommandLineParser& parser, const Options& o, CommandLineOptions& options) {
    // A value is stored before it is checked, so `options` can be partly filled when an error text
    // comes back; ParseCommandLine then drops it and returns the result of Bad. "--port=" counts
    // as set with an empty value, hence the test for emptiness. When an option is repeated,
    // value() gives the last one.
    if (parser.isSet(o.port)) {
        options.port = parser.value(o.port);
        if (options.port->isEmpty()) return QStringLiteral("--port needs a device path, e.g. /dev/ttyUSB0.");
    }
    if (parser.isSet(o.baud)) {
        // A refused rate leaves the optional empty, so the error quotes the text as typed and not
        // a number.
        options.baud = AcceptedRate(parser.value(o.baud));
        if (!options.baud)
            return QStringLiteral("--baud '%1' is not a rate: give %2.")
                .arg(parser.value(o.baud), RateRange());
    }
    options.open = parser.isSet(o.open);
    options.plot = parser.isSet(o.plot);
    if (parser.isSet(o.log)) {
        options.log = parser.value(o.log);
        if (options.log->isEmpty()) return QStringLiteral("--log needs a file name.");
    }
    if (parser.isSet(o.view)) {
        options.view = parser.value(o.view);
        // The comparison is exact, so "UTF8" is refused. These are the names
        // CharacterViews::FromName knows, and the two lists have to agree.
        if (*options.view != QLatin1String("latin1") && *options.view != QLatin1String("utf8") &&
            *options.view != QLatin1String("hex"))
            return QStringLiteral("--view '%1' is not one of latin1, utf8, hex.").arg(*options.view);
    }
    if (parser.isSet(o.colours)) {
        const QString value = parser.value(o.colours);
        if (value != QLatin1String("on") && value != QLatin1String("off"))
            return QStringLiteral("--colours '%1' is not on or off.").arg(value);
        // Assigned only when the option was given, so the caller can tell a missing --colours (no
        // value) from "--colours off" (false).
        options.colours = value == QLatin1String("on");
    }
    // An empty string means that every value given was usable.
    return {};
}

} // namespace

CommandLineResult ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Makes "-platform xcb" mean the long option "platform", as Qt spells its own options; by
    // default the parser would read it as a run of one-letter options. "-h" and "-v" still work.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("tamsel monitor: watch and talk to a device on a serial line."));
    const Options o;
    parser.addOptions({o.help, o.version, o.list, o.port, o.baud, o.open, o.log, o.view, o.colours, o.plot});
    // Without these, parse() would fail on Qt's options as unknown ones.
    parser.addOptions(QtOwnOptions());

    // parse() only records an error, while process() would print it and end the program by itself.
    if (!parser.parse(arguments)) return Bad(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Bad(
            QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));

    CommandLineResult result;
    // Values are checked before help is looked at, so "--help --baud fast" is an error with exit
    // code 2 and shows no help.
    if (const QString error = ReadValues(parser, o, result.options); !error.isEmpty()) return Bad(error);
    CommandLineOptions& options = result.options;
    // The first match wins: help, then version, then list. "--version --list" shows the version
    // only. With none of them the action stays Run.
    if (parser.isSet(o.help)) {
        options.action = CommandLineOptions::Action::ShowHelp;
        // helpText writes "<executable_name>" as the program's name while no application object
        // exists.
        result.message =
            parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tamsel"));
    } else if (parser.isSet(o.version)) {
        options.action = CommandLineOptions::Action::ShowVersion;
        result.message = QStringLiteral("tamsel monitor %1\n").arg(QStringLiteral(TAMSEL_VERSION));
    } else if (parser.isSet(o.list)) {
        // The message stays empty; only the action tells the caller to list ports.
        options.action = CommandLineOptions::Action::ListPorts;
    }
    return result;
}

} // namespace tamsel
