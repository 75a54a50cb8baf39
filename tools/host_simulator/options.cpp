/*
 * Turns the command line into a CommandLine and holds the help text that describes it. Parsing has
 * two stages: a getopt_long loop checks each value by itself and stores it, then a row of checks
 * compares the options with each other once all are known, so their order on the command line does
 * not matter for these checks. The first problem ends the parse with one message in the caller's
 * error string. Ranges and the list of DTM formats stand both in the code and in the help text,
 * and have to be changed together.
 */
#include "tools/host_simulator/options.h"

#include "foundation/base/c_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <getopt.h>

namespace host_sim {

namespace {

// A whole decimal number that is the whole text (an optional '-', digits; no spaces, no sign
// '+', no fraction), within [low, high].
bool read_whole(const char* text, int64_t low, int64_t high, int64_t& value)
{
    // from_chars takes an end pointer instead of stopping at the terminating NUL, and comparing
    // its stop position with that end is what makes "12x" fail.
    const char* end = text + std::strlen(text);
    int64_t v = 0;
    const auto [stop, ec] = std::from_chars(text, end, v);
    // An empty text and one too large for 64 bits both come back as an error code, so
    // 9223372036854775808 is refused and does not wrap to a negative number.
    if (ec != std::errc() || stop != end || v < low || v > high) {
        return false;
    }
    // Written on success only, so a refused text leaves the caller's variable as it was.
    value = v;
    return true;
}

// A finite decimal number that is the whole text ("10", "2.5", "1e3"), within [low, high].
bool read_decimal(const char* text, double low, double high, double& value)
{
    // Leading white space is tested by hand because C-style number reading skips it; without this
    // test " 2.5" could pass although the text is not a number from its first character on.
    if (*text == '\0' || std::strchr(" \t\n\v\f\r", *text) != nullptr) {
        return false;
    }
    const char* stop = nullptr;
    bool out_of_range = false;
    const double v = read_c_double(text, &stop, &out_of_range);
    // No number read at all, text left over ("10Hz") and a value out of range are each refused.
    // The isfinite test is needed beside the two bounds: comparisons with NaN are false, so NaN
    // would pass both v < low and v > high.
    if (stop == text || *stop != '\0' || out_of_range || !std::isfinite(v) || v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

// The upper bound for counts that have no limit of their own. A larger number already fails in
// from_chars, so with this bound only the lower limit does any work in read_whole.
constexpr int64_t kMaxWhole = std::numeric_limits<int64_t>::max();
// The codes have gaps: 4 and 8 are not in the list and are refused. The same codes are spelled out
// in the --dtm-format refusal and in the help text, so a new one belongs in all three places.
constexpr int32_t kKnownDtmFormats[] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14};

} // namespace

// Looks the code up in the table by a plain scan. It tells only whether a format is accepted;
// whether it records Spd2 files or point files is asked separately, through IsSpd2DtmFormat.
bool IsKnownDtmFormat(int32_t format)
{
    for (const int32_t known : kKnownDtmFormats) {
        if (format == known) {
            return true;
        }
    }
    return false;
}

// Writes the whole help to the given stream and leaves ending the program to the caller. The
// defaults and ranges in it are plain text, not taken from the variables, so a changed bound in
// ParseCommandLine does not show here by itself.
void PrintHelp(std::FILE* out)
{
    // The text is itself the format string and no arguments follow it, so a percent sign added to
    // it must be written twice.
    std::fprintf(
        out,
        "Usage: host_simulator [OPTIONS]\n"
        "\n"
        "Plays the host application for the result-output driver: creates the channel, the result\n"
        "buffers and the event settings buffer, fills the database setup with a small survey (one\n"
        "vessel with a GNSS receiver, a motion sensor and a gyro, its nodes, one computation),\n"
        "starts the driver and runs a scripted survey: INIT, SETTINGS, RECORD, epochs of results\n"
        "(FIX_UPDATE, RES_UPDATE), PAUSE, RECORD, SPLIT, STOP, EXIT. It then reports the result\n"
        "files the driver wrote (records per kind, time span) and checks them against what it\n"
        "published. The survey's coordinate system is ED50 / UTM zone 31N with a datum shift to\n"
        "WGS 84 (the geodetic set-up block). Beside the epochs it publishes multibeam pings and\n"
        "DTM fixes, which the driver records into an Spd2 file per survey line; the simulator\n"
        "reads each Spd2 file back and checks its system record, every field of its pings, their\n"
        "node samples and beams (ids, times, positions, angles, travel times, uncertainties,\n"
        "intensities, status), its fixes, its ping index and its coordinate system (the set-up's\n"
        "WKT byte for byte, its time stamp a time of the run) against what was published. With\n"
        "Spd2 files the survey also records a dynamic surface grid\n"
        "(\"Project/Surfaces/Survey.grd5\" and its surface configuration \"Survey.xml\", made\n"
        "before the recording with python3); the simulator checks its level-0 cells (soundings,\n"
        "depths, the multibeam's quality) against its own binning of the recorded soundings, and\n"
        "the configuration's file list (with format 14 each recorded Spd2 file's path and vessel\n"
        "under its count; empty with 5 and 7). A file in \"Project/Results\" or\n"
        "\"Project/Surfaces\" that the run did not make fails the check, whatever its name (an\n"
        "earlier run's file that the driver kept, under a name saying so, from a file the folder\n"
        "held before the recording began is listed). The\n"
        "exit status is 0 when every check passed, 1 when one failed or the run could not be\n"
        "made, 2 for a bad option or an output folder that cannot be used (or whose paths do not\n"
        "fit the host's 260-byte path fields: 259 bytes and their end).\n"
        "\n"
        "Options (numbers are whole numbers unless a decimal one is shown; a value outside its\n"
        "range is refused):\n"
        "  -n, --epochs N          epochs to publish, at least 3 (default 300)\n"
        "  -r, --rate HZ           epochs per second, a decimal number; 0 publishes as fast as\n"
        "                          possible (default 10)\n"
        "  -o, --output DIR        output folder, made when missing and written to: the project\n"
        "                          (\"Project\": results, surfaces, events) and the driver's\n"
        "                          settings (\"settings\") (default ./survey-output); a name\n"
        "                          with a backslash is refused, as the driver takes a backslash\n"
        "                          for a separator of path parts, and so is a folder of another\n"
        "                          user's, or one that others may write, or below such a folder\n"
        "                          (root's and sticky folders above it are trusted); its own\n"
        "                          folders are made without following a link\n"
        "  -s, --seed N            seed of the simulated results, 0 to 4294967295 (default 1)\n"
        "  -d, --driver PATH       the driver program (default: brevolt of this build)\n"
        "      --kill-driver-after N  test: kill the driver outright after N recorded epochs (1 up\n"
        "                          to the run's recorded epochs: --epochs and the cycles' epochs)\n"
        "                          and report its storage files instead of finishing the survey\n"
        "      --ipc-dir DIR       test: the named objects go into the folder \"vexlo-ipc\" inside\n"
        "                          DIR, the program's own (made with mode 0700; DIR too when\n"
        "                          missing), where the event database's lock file stays after\n"
        "                          the run (default: a new private folder, removed at the end);\n"
        "                          DIR is refused as the output folder is when another user's\n"
        "                          folder or link lies on the way, or others may write there\n"
        "      --cycles N          after the survey, N cycles of STOP, a new name, SETTINGS and\n"
        "                          RECORD (with --cycle-split: a new name and SPLIT), each\n"
        "                          followed by --cycle-epochs recorded epochs (default 0)\n"
        "      --cycle-epochs N    with --cycles: recorded epochs of each cycle, at least 1\n"
        "                          (default 30)\n"
        "      --cycle-split       with --cycles: the cycles change the name by SPLIT instead of\n"
        "                          STOP and RECORD\n"
        "      --delete-checked    with --cycles and Spd2 files: check each cycle's Spd2 file while\n"
        "                          the survey runs, once the recording is two files further (the\n"
        "                          driver has closed it), and delete it when it holds what was\n"
        "                          published, so that a long run keeps at most three on disk; the\n"
        "                          report lists each and the pings published, recorded and lost\n"
        "      --huge-name-records test: a first CMD_INIT whose result buffer names lie in records\n"
        "                          said to be 2 GiB long; reports the driver's peak memory\n"
        "      --malformed         test: send unknown command codes and CMD_INIT twice, and publish\n"
        "                          observation and node records larger than their kinds\n"
        "      --ping-rate HZ      multibeam pings per second and head into \"MBE_Results\", a\n"
        "                          decimal number: a synthetic swath over a sloping, rippled\n"
        "                          seabed (default 5; 0: no pings, fixes or Spd2 files)\n"
        "      --ping-beams N      beams per ping and head, 1 to 1024 (default 256)\n"
        "      --ping-heads N      transducer heads, 1 or 2, each its own ring (default 2)\n"
        "      --check-spd2 FILE   read an Spd2 file the driver recorded (the simulator's multibeam)\n"
        "                          and print one line: whether it is whole as a finished recording\n"
        "                          leaves it (ends where its last record ends, with the packets\n"
        "                          written at its close) and its ping, node-sample and fix counts;\n"
        "                          status 0 when it is whole, 1 when it is not (a killed\n"
        "                          recording's file, or one cut short: counted as far as it is\n"
        "                          whole) or cannot be read (a FIFO, a device, a socket or a\n"
        "                          folder is refused at once); it runs no survey, so an option of\n"
        "                          the survey beside it is refused (--check-options and --quiet\n"
        "                          may come with it)\n"
        "      --dtm-format N      the recording's DTM format code, of the pings' soundings (so\n"
        "                          refused with --ping-rate 0) (default 5):\n"
        "                            5, 14  Spd2 files (14 with a surface grid that lists them)\n"
        "                            7      \"Reduced\" Spd2 files: the accepted beams of each ping\n"
        "                          all checked here, with the survey grid; and point files:\n"
        "                            1, 3, 9, 11  text (9: latitude and longitude, checked against\n"
        "                                         PROJ, each line in the point layout with its\n"
        "                                         hemisphere letters; 11 without a header)\n"
        "                            2      CAD project files (.pro), a point per accepted beam\n"
        "                            6      FAU, 10 WSV\n"
        "                            12, 13 first-generation SPD files\n"
        "                          each point compared here with the published beams it keeps\n"
        "                          (positions to what the format keeps; every field of the FAU\n"
        "                          records and of the SPD pings, beams, node data and fixes, with\n"
        "                          the format's rounding; the SPD flag words and each ping's own\n"
        "                          node data as stored)\n"
        "      --events N          fire an event every N epochs into the event observation and\n"
        "                          check the event database afterwards, every record of this run\n"
        "                          field by field: the class and template records as published;\n"
        "                          each fired event's record header (key, type, version, time,\n"
        "                          links) and its ids, time, grid position, heading, aux number\n"
        "                          and properties as fired, its node, status, quality and spare\n"
        "                          fields zero, its WGS 84 latitude, longitude and heading against\n"
        "                          PROJ; an earlier run's events before them are counted only;\n"
        "                          the file header and the directory as the driver leaves them\n"
        "                          (default 0: none)\n"
        "      --continue-surfaces test: with Spd2 files, a grid and surface configuration that the\n"
        "                          project's \"Surfaces\" folder already holds (an earlier survey's)\n"
        "                          are recorded into as they are, not made anew; their cells and\n"
        "                          file list, which hold the earlier survey's as well, are then not\n"
        "                          compared (the grid must open)\n"
        "      --wgs84             the survey's coordinate system is WGS 84 / UTM zone 31N (no datum\n"
        "                          shift) instead of ED50 / UTM zone 31N\n"
        "      --survey-line NAME  publish a survey session whose active line is a route named NAME,\n"
        "                          and a line record asking the point files for its line header\n"
        "                          (the record, and so the header, holds the name's first 87 bytes;\n"
        "                          a name with a line break, CR or LF, is refused)\n"
        "      --check-options     read the options and end: status 0 when every value is taken,\n"
        "                          2 with the reason when one is not; nothing is made or run (the\n"
        "                          file given to --check-spd2 is opened, not read: one that\n"
        "                          cannot be opened, or is no regular file, is refused)\n"
        "  -q, --quiet             no progress lines\n"
        "  -h, --help              show this text and exit\n"
        "\n"
        "Environment (tests): VEXLO_SIMULATOR_CUT_PATH_FIELDS=1 takes an output folder whose paths\n"
        "do not fit the host's path fields and copies them in as a host's strncpy does (each field\n"
        "filled without its end), instead of refusing it.\n");
}

// Fills `out` from the arguments and returns true, or returns false with the reason in `error`.
// Fields whose option is not given keep the values the caller passed in, which is how defaults
// work. After a refusal `out` may hold the options read up to that point, so it is not to be used
// then. Nothing is opened or made here: main looks at folders and files afterwards.
bool ParseCommandLine(int argc, char** argv, CommandLine& out, std::string& error)
{
    // The last column is the code getopt_long returns, and the switch below handles each one.
    // Codes missing from the short option string, such as 'k' or 'C', exist for the long form
    // only: "-k" is unknown while "--kill-driver-after" works. Case matters ('s' is the seed, 'S'
    // the cycle split), and each code must stay unique, because the loop below also turns a code
    // back into its name. The row of zeros ends the table.
    static const option long_options[] = {
        {"epochs", required_argument, nullptr, 'n'},
        {"rate", required_argument, nullptr, 'r'},
        {"output", required_argument, nullptr, 'o'},
        {"seed", required_argument, nullptr, 's'},
        {"driver", required_argument, nullptr, 'd'},
        {"kill-driver-after", required_argument, nullptr, 'k'},
        {"ipc-dir", required_argument, nullptr, 'i'},
        {"malformed", no_argument, nullptr, 'm'},
        {"cycles", required_argument, nullptr, 'C'},
        {"cycle-epochs", required_argument, nullptr, 'c'},
        {"cycle-split", no_argument, nullptr, 'S'},
        {"delete-checked", no_argument, nullptr, 'D'},
        {"huge-name-records", no_argument, nullptr, 'G'},
        {"ping-rate", required_argument, nullptr, 'P'},
        {"ping-beams", required_argument, nullptr, 'B'},
        {"ping-heads", required_argument, nullptr, 'H'},
        {"check-spd2", required_argument, nullptr, 'K'},
        {"events", required_argument, nullptr, 'E'},
        {"survey-line", required_argument, nullptr, 'L'},
        {"dtm-format", required_argument, nullptr, 'F'},
        {"wgs84", no_argument, nullptr, 'W'},
        {"continue-surfaces", no_argument, nullptr, 'U'},
        {"check-options", no_argument, nullptr, 'V'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    ScriptOptions& script = out.script;
    // The option as given ("--rate", "-r") and why its value is refused.
    const auto refuse = [&](const char* option, const char* wanted) {
        // optarg is getopt's global for the current value, so this may be called only for an
        // option that takes one. Callers pass the long name: "-n 2" is reported as "--epochs '2':
        // not a whole number of at least 3". The result is false in every case, so a case can
        // return the call directly.
        error = std::string(option) + " '" + optarg + "': " + wanted;
        return false;
    };
    // Stops getopt from printing messages of its own; the reason goes back through `error` and
    // main prints it once.
    opterr = 0;
    // getopt keeps its position in this global, so it is set to the first argument after the
    // program name before scanning begins.
    optind = 1;
    // Takes values meant for 32-bit fields: they are range-checked in 64 bits first and cast
    // afterwards, so the cast cannot change them.
    int64_t whole = 0;
    // These three notes are only gathered in the loop and judged after it, since the option they
    // depend on may still follow: "--cycle-epochs 5 --cycles 2" is as good as the reverse.
    const char* cycle_only = nullptr; // the last option given that acts on the cycles only
    const char* pings_only = nullptr; // the last option given that acts on the pings only
    std::string survey_only;          // the last option given that acts on a survey run
    // The leading ':' makes getopt answer ':' for a missing value, apart from '?' for an unknown
    // option, so each gets its own message. Long names may be shortened while they stay unique:
    // "--ep 5" is taken as --epochs, whereas "--ping" fits three options and is refused.
    for (int c; (c = getopt_long(argc, argv, ":n:r:o:s:d:qh", long_options, nullptr)) != -1;) {
        // Every option but the checks, --quiet and --help shapes the survey that is run.
        if (std::strchr("KVqh:?", c) == nullptr) {
            // Finds the long name by the code, so "-n" and a shortened "--ep" are both remembered
            // as "--epochs". The closing row does no harm: its code is 0, which no option in the
            // table returns, so its null name is never read.
            for (const option& o : long_options) {
                if (o.val == c) {
                    survey_only = std::string("--") + o.name;
                }
            }
        }
        switch (c) {
        case 'n':
            // Goes straight into the 64-bit field. As read_whole writes only on success, a refused
            // value never gets into the script.
            if (!read_whole(optarg, 3, kMaxWhole, script.epochs)) {
                return refuse("--epochs", "not a whole number of at least 3");
            }
            break;
        case 'r':
            // 0 is inside the range on purpose, as it selects publishing without a pace; a
            // negative rate is refused.
            if (!read_decimal(optarg, 0.0, 1e9, script.rate)) {
                return refuse("--rate", "not a number of epochs per second from 0 (as fast as possible) to 1e9");
            }
            break;
        case 'o':
            // getopt passes an empty value on as a value ("--output=" gives one), so it has to be
            // caught here.
            if (*optarg == '\0') {
                return refuse("--output", "the folder's name is empty");
            }
            out.output = optarg;
            break;
        case 's':
            // The upper bound is the whole unsigned 32-bit range, which a signed 32-bit variable
            // could not hold; hence the detour through `whole`.
            if (!read_whole(optarg, 0, UINT32_MAX, whole)) {
                return refuse("--seed", "not a whole number from 0 to 4294967295");
            }
            script.seed = static_cast<uint32_t>(whole);
            break;
        case 'd':
            // Stored without a check. An empty path counts as none given, and main then uses the
            // default driver.
            out.driver = optarg;
            break;
        case 'k':
            // Only the lower bound can be tested here. The upper one depends on --epochs, --cycles
            // and --cycle-epochs, which may come later, so it is checked after the loop.
            if (!read_whole(optarg, 1, kMaxWhole, script.killDriverAfter)) {
                return refuse("--kill-driver-after", "not a whole number of recorded epochs, 1 or more");
            }
            break;
        case 'i':
            // main reads an empty ipcDir as "option not given", so an empty name let through here
            // would quietly select the default folder.
            if (*optarg == '\0') {
                return refuse("--ipc-dir", "the folder's name is empty");
            }
            out.ipcDir = optarg;
            break;
        case 'm':
            script.malformed = true;
            break;
        case 'C':
            // 0 is accepted and means no cycles. This option is not noted in cycle_only, because
            // it is the one the noted options depend on.
            if (!read_whole(optarg, 0, kMaxWhole, script.cycles)) {
                return refuse("--cycles", "not a whole number, 0 or more");
            }
            break;
        case 'c':
            if (!read_whole(optarg, 1, kMaxWhole, script.cycleEpochs)) {
                return refuse("--cycle-epochs", "not a whole number of at least 1");
            }
            // Noted whatever the value, so giving --cycle-epochs without cycles is refused even
            // when the number equals the default.
            cycle_only = "--cycle-epochs";
            break;
        case 'S':
            script.cycleSplits = true;
            cycle_only = "--cycle-split";
            break;
        case 'D':
            // Needs more than cycles: pings and an Spd2 format as well. The note below covers the
            // cycles; the other two have checks of their own after the loop.
            script.deleteChecked = true;
            cycle_only = "--delete-checked";
            break;
        case 'G':
            script.hugeNameRecords = true;
            break;
        case 'P':
            // 0 turns the pings off, and the checks after the loop then refuse the options that
            // need them. The option itself is not noted in pings_only, or "--ping-rate 0" would
            // refuse itself.
            if (!read_decimal(optarg, 0.0, 1e6, script.pings.rate)) {
                return refuse("--ping-rate", "not a number of pings per second from 0 (no pings) to 1e6");
            }
            break;
        case 'B':
            // The range check comes before the cast, so the 32-bit field receives exactly the
            // number typed.
            if (!read_whole(optarg, 1, 1024, whole)) {
                return refuse("--ping-beams", "not a whole number from 1 to 1024");
            }
            script.pings.beams = static_cast<int32_t>(whole);
            pings_only = "--ping-beams";
            break;
        case 'H':
            if (!read_whole(optarg, 1, 2, whole)) {
                return refuse("--ping-heads", "not 1 or 2");
            }
            script.pings.heads = static_cast<int32_t>(whole);
            pings_only = "--ping-heads";
            break;
        case 'E':
            // 0 is the same as leaving the option out, so a calling script can pass it without a
            // special case.
            if (!read_whole(optarg, 0, kMaxWhole, script.eventEvery)) {
                return refuse("--events", "not a whole number of epochs, 0 (no events) or more");
            }
            break;
        case 'L':
            // main takes an empty surveyLine for no line at all, so an empty name would otherwise
            // run a survey without the line that was asked for.
            if (*optarg == '\0') {
                return refuse("--survey-line", "the line's name is empty");
            }
            // The name goes into a line of the point files' header, which a line break would end
            // (and the rest would be read as points).
            if (std::strpbrk(optarg, "\r\n") != nullptr) {
                // Written without refuse, which would repeat the value, and with it the line
                // break, inside the message.
                error = "--survey-line: the line's name holds a line break (CR or LF), which would break the "
                        "point files' header; give a name of one line";
                return false;
            }
            script.surveyLine = optarg;
            break;
        case 'F':
            // The range test has to stand first: the || then skips the cast for anything beyond 32
            // bits. Cast unchecked, 4294967301 would turn into 5 and pass as a known format.
            if (!read_whole(optarg, 0, INT32_MAX, whole) || !IsKnownDtmFormat(static_cast<int32_t>(whole))) {
                return refuse("--dtm-format", "not one of the formats 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14");
            }
            script.dtmFormat = static_cast<int32_t>(whole);
            pings_only = "--dtm-format"; // the format the pings' soundings are recorded in
            break;
        case 'q':
            // Not counted as a survey option, so it may stand beside --check-spd2.
            script.quiet = true;
            break;
        case 'W':
            out.wgs84 = true;
            break;
        case 'U':
            script.continueSurfaces = true;
            break;
        case 'K':
            // Only remembered here. main opens the file, and the check after the loop makes sure
            // that no survey option came along with it.
            out.checkSpd2 = optarg;
            break;
        case 'V':
            // Parsing goes on as usual, so the options meet the same refusals as in a real run;
            // main decides afterwards where to stop.
            out.checkOptions = true;
            break;
        case 'h':
            // Ends the parse at once with success: later arguments are not looked at and the
            // checks after the loop are skipped. "--help --bogus" shows the help, while "--bogus
            // --help" fails at the first word.
            out.help = true;
            return true;
        case ':':
            // A value can be missing only when the option is the last word, and optind has already
            // moved past it, so the word before optind is the one to name.
            error = std::string("option ") + argv[optind - 1] + " needs a value";
            return false;
        default:
            // An unknown short option is named by optopt (it may stand inside a cluster such as
            // "-qx"); an unknown or ambiguous long one is the argument just passed.
            error = optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                : std::string("unknown or ambiguous option ") + argv[optind - 1];
            return false;
        }
    }
    // The loop has consumed the options, and what is left from optind on are plain words. A bare
    // folder name is refused here, so it cannot be ignored while the run writes to the default
    // folder.
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "' (the output folder is given as --output DIR)";
        return false;
    }
    // Comes before the checks on cycles and pings, so "--cycle-split --check-spd2 FILE" is told
    // that the two do not go together, not that --cycles is lacking.
    if (!survey_only.empty() && !out.checkSpd2.empty()) {
        error = survey_only + " acts on a survey, and --check-spd2 runs none (it reads the file it is given): " +
                "leave it out, or leave out --check-spd2";
        return false;
    }
    // "--cycles 0" given outright is treated like no --cycles at all. If several cycle options
    // were given, the message names the last one.
    if (cycle_only != nullptr && script.cycles == 0) {
        error = std::string(cycle_only) + " acts on the cycles only, and no cycles are asked for: give --cycles N " +
                "(N at least 1) as well, or leave it out";
        return false;
    }
    // Comparing a double with exactly 0 is enough here: "0", "0.0" and "-0" all read as zero, and
    // a slow rate such as 0.001 still counts as publishing pings.
    if (pings_only != nullptr && script.pings.rate == 0) {
        error = std::string(pings_only) + " acts on the pings only, and --ping-rate 0 publishes none: give a ping " +
                "rate above 0 as well, or leave it out";
        return false;
    }
    // Cycles are certain by this point, as --delete-checked is noted in cycle_only and was refused
    // above without them. It is not noted in pings_only, so the ping rate needs this test.
    if (script.deleteChecked && script.pings.rate == 0) {
        error = "--delete-checked acts on the cycles' Spd2 files, and --ping-rate 0 publishes no pings, so none is "
                "recorded: give a ping rate above 0 as well, or leave it out";
        return false;
    }
    // Pings are certain here, so only the format can still rule the option out; with format 11,
    // for example, there would be no Spd2 file to check and delete.
    if (script.deleteChecked && !IsSpd2DtmFormat(script.dtmFormat)) {
        error = "--delete-checked acts on the cycles' Spd2 files (DTM formats 5, 7 and 14), and --dtm-format " +
                std::to_string(script.dtmFormat) + " records point files: leave it out, or record Spd2 files";
        return false;
    }
    // Both conditions share one message, since either one alone leaves the run without a survey
    // grid. Whether the folder really holds an earlier grid is not looked at here.
    if (script.continueSurfaces && (script.pings.rate == 0 || !IsSpd2DtmFormat(script.dtmFormat))) {
        error = "--continue-surfaces acts on the survey grid, which only a recording of Spd2 files (DTM formats 5, 7 "
                "and 14, with pings) has: leave it out, or record Spd2 files";
        return false;
    }
    // The option accepts 1 or more, so 0 stands for "not asked for" and skips the check.
    if (script.killDriverAfter > 0) {
        // The run records every epoch but the paused ones: the survey's epochs, then each cycle's.
        int64_t cycle_epochs = 0;
        int64_t recorded = 0;
        // With 300 epochs and 2 cycles of 30, the product is 60 and the sum 360: a kill after 360
        // is accepted, after 361 refused. Without cycles the product is 0 and the survey's epochs
        // alone are the limit. The builtins return true on overflow, and the && then skips the
        // refusal. That is right, because a total beyond 64 bits is larger than any number the
        // option can hold.
        if (!__builtin_mul_overflow(script.cycles, script.cycleEpochs, &cycle_epochs) &&
            !__builtin_add_overflow(script.epochs, cycle_epochs, &recorded) && script.killDriverAfter > recorded) {
            error = "--kill-driver-after '" + std::to_string(script.killDriverAfter) + "': the run records only " +
                    std::to_string(recorded) + " epochs (--epochs and the cycles' epochs), so the driver would " +
                    "never be killed; give at most " + std::to_string(recorded);
            return false;
        }
    }
    // Reached only when every value and combination has passed. Whether the folders can be used is
    // still open and is settled by main.
    return true;
}

} // namespace host_sim
