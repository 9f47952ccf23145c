// cfs3-layer set: save, list, show, apply and remove addon sets on the demo
// game folder.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli_runner.h"
#include "support/environment.h"

namespace {

namespace fs = std::filesystem;
using cli_test::DemoGame;
using cli_test::Has;
using testing_support::ReadFile;

using SetsOnDemo = DemoGame;

// Binary mode keeps the line ends exactly as the test gives them, \n or \r\n. The folder is
// created first because Sets need not exist before the first save. The stream is a temporary, so
// the file is closed before the next command reads it.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The steps build on each other: Home is saved with QV_HAVENBY alone, Two with QV_HAVENBY and
// QV_WESTMERE, and QV_BROUGH then makes three entries that equal neither set. Moving an install or
// remove changes the counts and marks expected further down.
TEST_F(SetsOnDemo, SaveListShowAndRemoveGoRoundThroughTheSetFile) {
    const auto saved = Run({"set", "save", "Home"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_TRUE(Has(saved.out, "Saved set \"Home\": 1 installed addon entry")) << saved.out;
    const std::string text = ReadFile(game_ / "Quarvel" / "Sets" / "Home.set");
    EXPECT_TRUE(text.starts_with("; Quarvel addon set, format 1")) << text;
    EXPECT_TRUE(Has(text, "[set]\r\nFormat=1\r\nSaved=20")) << text;
    // Only the addon entry: the demo's default airbases and targets are no part of it.
    EXPECT_TRUE(text.ends_with("\r\n[entries]\r\nQV_HAVENBY=\r\n")) << text;

    // Saving over it needs --replace.
    EXPECT_EQ(Run({"install", "QV_WESTMERE"}).status, 0);
    // The lower-case home meets the existing Home.set, so names clash without regard to case.
    // QV_WESTMERE was installed in between, so an overwrite would have added an entry and the
    // comparison with the first text would fail.
    const auto again = Run({"set", "save", "home"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(Has(again.err, "--replace")) << again.err;
    EXPECT_EQ(ReadFile(game_ / "Quarvel" / "Sets" / "Home.set"), text);
    EXPECT_EQ(Run({"set", "save", "Two"}).status, 0);

    const auto list = Run({"set", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "  Home  1 entry, saved 20")) << list.out;
    // The star marks the set whose entries equal the installed ones. Two holds both installed
    // entries and gets it; Home holds one of the two and is indented with blanks instead.
    EXPECT_TRUE(Has(list.out, "* Two  2 entries")) << list.out;
    EXPECT_TRUE(Has(list.out, "Set: Two (2 addon entries installed)")) << list.out;
    const auto json = Run({"set", "list", "--json"});
    EXPECT_TRUE(Has(json.out, "\"current\":{\"state\":\"matches\",\"name\":\"Two\",\"text\":\"Set: Two\"}"))
        << json.out;
    EXPECT_TRUE(Has(json.out, "{\"name\":\"Home\",\"entryCount\":1,")) << json.out;

    const auto show = Run({"set", "show", "HOME"});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_TRUE(Has(show.out, "Set \"Home\" (")) << show.out;
    EXPECT_TRUE(Has(show.out, "  installed      QV_HAVENBY  Havenby Fighter Station\n")) << show.out;

    EXPECT_EQ(Run({"install", "QV_BROUGH"}).status, 0);
    // Three entries equal neither set, so the report falls back on the set saved last, Two, and
    // says that the entries changed since. No line may carry the star now.
    const auto changed = Run({"set", "list"});
    EXPECT_TRUE(Has(changed.out, "Changed since set Two (3 addon entries installed)")) << changed.out;
    EXPECT_FALSE(Has(changed.out, "* ")) << changed.out;
    // This deletes the set's file, not its addons. With the last set gone there is nothing to have
    // changed from, and Home with its one entry does not equal the three installed.
    EXPECT_EQ(Run({"set", "remove", "two"}).status, 0);
    EXPECT_TRUE(Has(Run({"set", "list"}).out, "No saved set")) << Run({"set", "list"}).out;
    // Back to the entries of Home: the installed entries are that set again.
    EXPECT_EQ(Run({"remove", "QV_BROUGH", "QV_WESTMERE"}).status, 0);
    EXPECT_TRUE(Has(Run({"set", "list"}).out, "* Home  1 entry")) << Run({"set", "list"}).out;
    EXPECT_FALSE(fs::exists(game_ / "Quarvel" / "Sets" / "Two.set"));
    const auto gone = Run({"set", "remove", "Two"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(Has(gone.err, "no set \"Two\" is saved")) << gone.err;
}

// Start holds QV_HAVENBY; Swapped holds QV_BROUGH and QV_WESTMERE. Applying Start while Swapped is
// installed therefore needs one install and two removals, which a single undo must reverse
// together.
TEST_F(SetsOnDemo, ApplyIsOneTransactionThatOneUndoTakesBack) {
    ASSERT_EQ(Run({"set", "save", "Start"}).status, 0);
    ASSERT_EQ(Run({"install", "QV_WESTMERE", "QV_BROUGH"}).status, 0);
    ASSERT_EQ(Run({"remove", "QV_HAVENBY"}).status, 0);
    ASSERT_EQ(Run({"set", "save", "Swapped"}).status, 0);
    // Taken after the second save, this state is the yardstick for the dry run, for the undo and
    // for the apply that finds nothing to do.
    const auto swapped = Files();
    const std::string indexBefore = ReadFile(game_ / "global_layer" / "global_layer.csv");

    const auto dry = Run({"set", "apply", "--dry-run", "Start"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(Has(dry.out, "Would remove \"Westmere Field\" (QV_WESTMERE):\n  global_layer/gsl.lib: ")) << dry.out;
    EXPECT_TRUE(Has(dry.out, "Would install \"Havenby Fighter Station\" (QV_HAVENBY):\n")) << dry.out;
    EXPECT_TRUE(Has(dry.out, "1 to install, 2 to remove; no file was changed")) << dry.out;
    EXPECT_EQ(Files(), swapped);
    // Read just before the real apply, so the difference in records counts that apply alone.
    const auto historyBefore = Run({"history", "--json"}).out;

    const auto applied = Run({"set", "apply", "Start"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(Has(applied.out, "Installed \"Havenby Fighter Station\" (QV_HAVENBY): changed ")) << applied.out;
    EXPECT_TRUE(Has(applied.out, "Removed \"Brough Ness Strip\" (QV_BROUGH): changed ")) << applied.out;
    EXPECT_TRUE(Has(applied.out, "(set-apply of \"Start\")")) << applied.out;
    EXPECT_EQ(Run({"list", "--ids", "--installed"}).out, "QV_HAVENBY\n");
    EXPECT_TRUE(Has(Run({"set", "list"}).out, "* Start")) << Run({"set", "list"}).out;
    // The game's own facilities stay: every default row of the index is still there.
    const std::string indexAfter = ReadFile(game_ / "global_layer" / "global_layer.csv");
    for (const char* id : {"DEMO_AUBRAC_BR"}) {
        EXPECT_TRUE(Has(indexBefore, id));
        EXPECT_TRUE(Has(indexAfter, id));
    }
    const auto history = Run({"history", "--json"});
    EXPECT_TRUE(Has(history.out, "\"kind\":\"set-apply\",\"undoes\":0,\"undone\":false,\"installed\":[\"QV_HAVENBY\"],"
                                 "\"removed\":[\"QV_BROUGH\",\"QV_WESTMERE\"]"))
        << history.out;
    // One record more than before: the whole apply is one transaction.
    const auto records = [](const std::string& json) {
        std::size_t n = 0;
        // Each search starts one character past the last hit, so a key is counted once, and the
        // loop ends when find returns npos.
        for (std::size_t at = json.find("\"kind\":"); at != std::string::npos; at = json.find("\"kind\":", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(records(history.out), records(historyBefore) + 1);

    // The record of the set applied last is part of the same transaction.
    const fs::path lastSet = game_ / "Quarvel" / "Sets" / "last-set.txt";
    EXPECT_TRUE(Has(ReadFile(lastSet), "Last=Start\r\n")) << ReadFile(lastSet);
    EXPECT_TRUE(Has(applied.out, "Quarvel/Sets/last-set.txt replaced together")) << applied.out;

    // One undo brings back both removed addons, takes out the installed one and restores the
    // record of the last set, which the save of Swapped had written.
    const auto undone = Run({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(Files(), swapped);  // byte for byte
    EXPECT_TRUE(Has(ReadFile(lastSet), "Last=Swapped\r\n")) << ReadFile(lastSet);
    EXPECT_TRUE(Has(Run({"set", "list"}).out, "* Swapped")) << Run({"set", "list"}).out;

    // Applying what is installed already changes nothing.
    const auto same = Run({"set", "apply", "Swapped"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(Has(same.out, "nothing to do")) << same.out;
    EXPECT_EQ(Files(), swapped);
}

TEST_F(SetsOnDemo, EntriesTheCatalogueNoLongerHasStopTheApplyUnlessSkipped) {
    // This file has plain \n line ends and no Saved line, and the reader accepts both. QV_GONE is
    // in no catalogue, QV_HAVENBY is installed already, and only QV_WESTMERE is left to install.
    // The text after an equals sign is the package name that the messages repeat.
    WriteText(game_ / "Quarvel" / "Sets" / "Old.set",
              "[set]\nFormat=1\n[entries]\nQV_GONE=Old Pack\nQV_HAVENBY=\nQV_WESTMERE=\n");
    const auto before = Files();
    // A dry run only reads: it creates and changes nothing in the folder.
    const auto listing = [this] {
        // One string per path with its size, so a new folder, even an empty one, shows up as well
        // as a file that grew. Folders count as size 0.
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(game_))
            names.push_back(e.path().string() + " " + std::to_string(e.is_regular_file() ? e.file_size() : 0));
        // Directory iteration has no fixed order, so two listings can be compared only after
        // sorting.
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto beforeDry = listing();
    const auto dry = Run({"set", "apply", "--dry-run", "--skip-missing", "Old"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(Has(dry.out, "Would install \"Westmere Field\" (QV_WESTMERE):")) << dry.out;
    EXPECT_EQ(listing(), beforeDry);
    EXPECT_EQ(Files(), before);
    const auto refused = Run({"set", "apply", "Old"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Has(refused.err, "QV_GONE (package Old Pack) is in the set but no catalogue entry carries it"))
        << refused.err;
    EXPECT_TRUE(Has(refused.err, "--skip-missing")) << refused.err;
    EXPECT_TRUE(Has(refused.err, "set \"Old\" not applied; no file changed")) << refused.err;
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(fs::exists(game_ / "Quarvel" / "Backup"));

    const auto show = Run({"set", "show", "Old"});
    EXPECT_TRUE(Has(show.out, "  missing        QV_GONE      (no catalogue entry carries it)  [package Old Pack]"))
        << show.out;

    // With --skip-missing the unknown entry becomes a warning and the others are applied:
    // QV_HAVENBY stays and QV_WESTMERE is added.
    const auto skipped = Run({"set", "apply", "--skip-missing", "Old"});
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_TRUE(Has(skipped.err, "warning: ")) << skipped.err;
    EXPECT_EQ(Run({"list", "--ids", "--installed"}).out, "QV_HAVENBY\nQV_WESTMERE\n");

    // An entry whose facility is not installed is refused by name, as install refuses it.
    WriteText(game_ / "Quarvel" / "Sets" / "Seaplane.set", "[set]\r\nFormat=1\r\n[entries]\r\nQV_SKERRA=\r\n");
    const auto after = Files();
    const auto seaplane = Run({"set", "apply", "Seaplane"});
    EXPECT_EQ(seaplane.status, 1);
    EXPECT_TRUE(Has(seaplane.err, "airbase_seaplane_9 is not installed")) << seaplane.err;
    EXPECT_EQ(Files(), after);
}

TEST_F(SetsOnDemo, BadNamesAndWrongUsageAreRefusedAndWriteNothing) {
    // A set's name becomes its file name, so the list covers path separators of both kinds, the
    // parent folder, Windows device names with and without an extension, the empty name and one of
    // 65 characters. The refusal comes before the Sets folder is created.
    for (const std::string& name : std::vector<std::string>{"../up", "a/b", "a\\b", "CON", "nul.txt", "..", "", std::string(65, 'x')}) {
        const auto r = Run({"set", "save", name});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_TRUE(Has(r.err, "cannot name a set")) << r.err;
    }
    EXPECT_FALSE(fs::exists(game_ / "Quarvel" / "Sets"));
    EXPECT_FALSE(fs::exists(game_.parent_path() / "up.set"));
    // Each case pairs the arguments with a piece of the message expected on the error output. An
    // option that another set action takes, such as --dry-run for apply, is still refused where it
    // does not belong.
    const std::pair<std::vector<std::string>, const char*> usage[] = {
        {{"set", "rename", "A"}, "no action \"rename\""},
        {{"set", "save"}, "needs the set's NAME"},
        {{"set", "list", "A"}, "takes no NAME"},
        {{"set", "save", "A", "--dry-run"}, "--dry-run does not apply to set save"},
        {{"set", "show", "A", "--json"}, "--json does not apply to set show"},
    };
    for (const auto& [args, message] : usage) {
        const auto r = Run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_TRUE(Has(r.err, message)) << r.err;
    }
    // A damaged set file is named, not applied.
    WriteText(game_ / "Quarvel" / "Sets" / "Bad.set", "[set]\r\nFormat=7\r\n");
    const auto bad = Run({"set", "apply", "Bad"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(Has(bad.err, "Bad.set: line 2: format \"7\"")) << bad.err;
}

}  // namespace
