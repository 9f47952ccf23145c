// verify and find-games: what a game folder holds and where game folders are.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "command_line/game_commands.h"
#include "command_line/site_commands.h"
#include "command_line/verify.h"
#include "core/game_finder.h"
#include "layer/transaction.h"
#include "platform/numbers.h"

namespace cli {

namespace fs = std::filesystem;
using layer::platform::FormatC;

// The radius is read first, so a wrong value ends with the usage status before the game folder is
// looked at. Findings from Verify and the drift check share one report, which is printed as JSON
// or as text; the exit status depends only on the number of problems.
int RunVerify(Invocation& inv) {
    const auto radius = ConflictRadius(inv);
    if (!radius) return kUsage;
    auto folder = GameFolderToRead(inv);
    if (!folder) return kFailure;
    const quarvel::GamePaths* paths = &folder->paths;
    VerifyReport report;
    {
        // The inner block ends the ticker's life before the report is printed. The callback shows
        // the name of the check in progress.
        Ticker ticker(inv.console, "Checking the game folder");
        report = Verify(
            *paths,
            [&](const std::string& check) { ticker.SetLabel("Checking the game folder: " + check); },
            *radius);
    }
    const layer::DriftReport drift = layer::CheckDrift(paths->gameFolder);
    // Drift is recorded as Ok or as a Note, not as a Problem. It is added before the problems are
    // counted and printed, so both output forms include it.
    report.findings.push_back({drift.changed.empty() ? Finding::Kind::Ok : Finding::Kind::Note,
                               "changes outside our tools", ShowPath(paths->gameFolder),
                               DriftLine(drift)});
    std::ostream& out = inv.console.out;
    const int problems = report.Problems();
    if (inv.Has("json")) {
        Json j;
        j.BeginObject()
            .Field("gameFolder", paths->gameFolder)
            .Field("problems", problems)
            .Key("findings")
            .BeginArray();
        for (const Finding& f : report.findings) {
            const char* kind = f.kind == Finding::Kind::Ok ? "ok"
                               : f.kind == Finding::Kind::Note ? "note"
                                                               : "problem";
            j.BeginObject().Field("kind", kind).Field("check", f.check).Field("file", f.file)
                .Field("text", f.text).EndObject();
        }
        j.EndArray().EndObject();
        out << j.Text() << '\n';
    } else {
        for (const Finding& f : report.findings) {
            // The three words are padded to seven characters so that the text after them lines up.
            const char* kind = f.kind == Finding::Kind::Ok ? "ok     "
                               : f.kind == Finding::Kind::Note ? "note   "
                                                               : "PROBLEM";
            out << kind << "  " << f.check << ": " << f.file << ": " << f.text << '\n';
        }
        out << (problems == 0 ? std::string("No problem found.")
                              : FormatC("%d problem%s found.", problems, problems == 1 ? "" : "s"))
            << '\n';
    }
    // The summary goes through Error and not to `out`, which keeps the --json output to its single
    // line.
    if (problems > 0)
        inv.Error(ShowPath(paths->gameFolder) +
                  FormatC(": verify found %d problem%s", problems, problems == 1 ? "" : "s"));
    return problems > 0 ? kFailure : kSuccess;
}

// The game folders of the usual Wine prefixes, one a line; 1 when there are none.
int RunFindGames(Invocation& inv) {
    // The search takes its settings from the environment; no game folder option is read here.
    const std::vector<fs::path> found =
        quarvel::FindGameFolders(quarvel::WineSearch::FromEnvironment());
    if (inv.Has("json")) {
        inv.console.out << "[";
        // The separator comes before each entry but the first. With no folder found the output is
        // "[]", which is still valid JSON.
        for (std::size_t i = 0; i < found.size(); ++i)
            inv.console.out << (i ? ", " : "") << JsonString(found[i].string());
        inv.console.out << "]\n";
    } else {
        for (const fs::path& p : found) inv.console.out << p.string() << '\n';
    }
    // An empty result is a failure in both output forms, so a script can go by the exit status
    // alone.
    if (found.empty()) inv.Error("no game folder found in the Wine prefixes");
    return found.empty() ? kFailure : kSuccess;
}

}  // namespace cli
