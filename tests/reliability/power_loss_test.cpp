// Power cuts and kills at every step of a command on a game folder, and again
// at every step of the recovery that follows one.
//
// A command runs once in this process with every file-system step it takes
// recorded (layer::platform::SetFileSystemRecorder), syncs on. For each
// prefix of those steps the folder is rebuilt in a scratch folder as a
// process kill, a power cut, and a power cut with folders independent would
// leave it (see file_system_model.h), from the folder before the command with
// everything in it durable. Then the recovery every command of ours starts
// with runs on it, and:
//
//   - the three game files are, byte for byte, all as before the command or
//     all as after it; once the command has returned, all as after it;
//   - undo then undoes the right transaction: from the files after the
//     command, it brings back the files before it; from the files before it,
//     it undoes the transaction before that, or finds nothing to undo.
//
// A recovery may refuse (naming a file) only where a game file matches
// neither version; none of these crashes garbles a file, so every refusal
// counts as a failure.
//
// The recovery after a process kill and after a power cut is itself
// recorded and cut short at each of its steps (killed, or by a power cut);
// the recovery after that must meet the same checks, and once the first
// recovery has returned, its outcome must stay.
//
// Steps that change the folder without going through the platform layer (a
// folder made or a tree removed by the standard library) are found by
// comparing the folder with the model before each recorded step that changes
// names, and modelled as never synced.
//
// Each scenario prints the crash states it checked per model. With the
// environment variable LAYER_POWERLOSS_SAMPLE=N (for slow builds such as
// AddressSanitizer's) only every Nth step is cut, the last step always; with
// LAYER_POWERLOSS_STEPS set it lists every recorded step, else only those
// inferred from the folder.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "layer/facility.h"
#include "layer/status.h"
#include "layer/transaction.h"
#include "platform/file.h"
#include "reliability/file_system_model.h"
#include "reliability/small_game.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
namespace platform = layer::platform;
using layer::LayerChange;
using testing_support::FacLines;
using testing_support::GameFolder;
using testing_support::TempDir;

// The files a scenario watches: the three game files, and the other files
// of the game folder its transactions carry (a package's).
std::vector<std::string> g_watched;
const std::vector<std::string> kGameFiles = {"global_layer/gsl.lib", "global_layer/global_layer.csv",
                                             "qclocations.xml"};

// The watched files' bytes; nothing for a missing file.
using Files = std::vector<std::optional<std::string>>;

Files ReadGameFiles(const fs::path& game) {
    Files files(g_watched.size());
    for (std::size_t k = 0; k < g_watched.size(); ++k) {
        const fs::path p = game / g_watched[k];
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(p, ec))) files[k] = testing_support::ReadFile(p);
    }
    return files;
}

LayerChange Change(int n, LayerChange::Kind kind) { return ChangeOf(AddonAirbase(n), kind); }

// One command of a scenario.
struct Command {
    std::string label;  // the files after it are called "after <label>"
    bool undo = false;  // an undo, not a transaction that undo can undo
    std::function<layer::Status(const std::string& folder)> run;
};

// With `backups`, the batch makes the one-time backups first.
Command Batch(const std::string& label, std::vector<int> airbases, LayerChange::Kind kind,
              bool backups = false) {
    return {label, false, [=](const std::string& folder) {
                std::vector<LayerChange> batch;
                for (int n : airbases) batch.push_back(Change(n, kind));
                layer::BatchOptions options;
                options.makeBackups = backups;
                return layer::RunBatch(folder, batch, options).status;
            }};
}

Command UndoCommand() {
    return {"undo", true, [](const std::string& folder) { return layer::Undo(folder, false).status; }};
}

struct Scenario {
    std::string name;
    std::vector<Command> setup;     // run first, not recorded: its result is durable
    std::vector<Command> commands;  // recorded and cut short
    std::vector<std::string> files = {};  // other files of the game folder to watch
};

// What a step was, for reports: "Rename global_layer/gsl.lib.txn-new -> global_layer/gsl.lib".
std::string Describe(const FileSystemModel& model, const FileSystemEvent& e, bool told) {
    auto name = [&](const fs::path& p) {
        const auto relative = model.Relative(p);
        return !relative ? p.string() : relative->empty() ? std::string("the game folder") : *relative;
    };
    std::string text = platform::FileSystemEventName(e.kind);
    text += " " + name(e.path);
    if (!e.to.empty()) text += " -> " + name(e.to);
    if (e.kind == FileSystemEvent::Write) text += " (" + std::to_string(e.data.size()) + " bytes)";
    if (!told) text += " [not told to the recorder: inferred from the folder]";
    return text;
}

// The steps one run takes below a folder, with the model after each.
class Recording {
public:
    explicit Recording(const fs::path& root) : model_(root) { after_.push_back(model_); }
    ~Recording() { Stop(); }

    void Start() {
        running_ = true;
        platform::SetSyncEnabled(true);
        platform::SetFileSystemRecorder([this](const FileSystemEvent& e) { Take(e); });
    }
    void Stop() {
        if (!running_) return;
        running_ = false;
        platform::SetFileSystemRecorder({});
        platform::SetSyncEnabled(false);
        CatchUp({});
    }
    // The steps so far end a command: brings in what changed untold since.
    void EndCommand() {
        CatchUp({});
        ends_.push_back(steps_.size());
    }

    std::size_t Steps() const { return steps_.size(); }
    // The model after the first `k` steps.
    const FileSystemModel& After(std::size_t k) const { return after_[k]; }
    // Step `k` (from 1).
    std::string Describe(std::size_t k) const {
        if (k == 0) return "before the first step";
        return "after step " + std::to_string(k) + "/" + std::to_string(steps_.size()) + " (" +
               reliability::Describe(model_, steps_[k - 1].event, steps_[k - 1].told) + ")";
    }
    // The command running at step `k`: the first whose end is at or after it.
    std::size_t CommandAt(std::size_t k) const {
        std::size_t c = 0;
        while (c + 1 < ends_.size() && ends_[c] < k) ++c;
        return c;
    }
    bool EndOfCommand(std::size_t k) const {
        return std::find(ends_.begin(), ends_.end(), k) != ends_.end();
    }
    std::vector<std::string> ModelErrors() const { return model_.Errors(); }
    // False for a step inferred from the folder.
    bool Told(std::size_t k) const { return steps_[k - 1].told; }

private:
    struct Taken {
        FileSystemEvent event;
        bool told = true;
    };

    void Add(const FileSystemEvent& e, bool told) {
        model_.Apply(e);
        steps_.push_back({e, told});
        after_.push_back(model_);
    }
    void CatchUp(const std::vector<std::string>& skip) {
        for (const FileSystemEvent& e : model_.StepsNotTold(skip)) Add(e, false);
    }
    void Take(const FileSystemEvent& e) {
        if (!model_.Concerns(e)) return;
        const bool names = e.kind != FileSystemEvent::Write && e.kind != FileSystemEvent::SyncFile &&
                           e.kind != FileSystemEvent::SyncFolder;
        if (names) {
            std::vector<std::string> skip;
            for (const fs::path* p : {&e.path, &e.to})
                if (auto r = model_.Relative(*p)) skip.push_back(*r);
            CatchUp(skip);
        }
        // A crash between two writes of one unsynced temporary file differs
        // only in how much of it is there: a run of writes is cut after its
        // first write and after its last, not between every two.
        if (e.kind == FileSystemEvent::Write && steps_.size() >= 2) {
            Taken& last = steps_.back();
            const Taken& before = steps_[steps_.size() - 2];
            if (last.event.kind == FileSystemEvent::Write && last.event.path == e.path &&
                before.event.kind == FileSystemEvent::Write && before.event.path == e.path) {
                model_.Apply(e);
                last.event.data += e.data;
                after_.back() = model_;
                return;
            }
        }
        Add(e, true);
    }

    bool running_ = false;
    FileSystemModel model_;
    std::vector<Taken> steps_;
    std::vector<FileSystemModel> after_;  // [k]: after k steps
    std::vector<std::size_t> ends_;       // steps when each command returned
};

std::size_t SampleEvery() {
    const char* text = std::getenv("LAYER_POWERLOSS_SAMPLE");
    const int n = text ? std::atoi(text) : 1;
    return n > 1 ? static_cast<std::size_t>(n) : 1;
}

// The crash states of one model in one scenario: how many were checked, how
// many differed, and each kind of failure with its first example.
struct Tally {
    long long checked = 0;
    std::set<std::uint64_t> distinct;
    long long failed = 0;
    std::map<std::string, std::pair<long long, std::string>> problems;  // problem -> count, first case
};

class PowerLoss : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // The model is a POSIX file system's (a name durable once its folder
        // is synced, hard links); Windows syncs no folders and its moves are
        // written through. The Windows pass keeps its kill tests.
        GTEST_SKIP() << "power-loss states are modelled on POSIX file systems";
#endif
    }
    TempDir dir;
    GameFolder game{dir.path() / "game"};
    fs::path scratch = dir.path() / "crash" / "game";

    std::vector<Files> states;       // [0] before the setup; then after each command
    std::vector<std::string> labels;  // of each state
    std::vector<int> undoTo;          // the state undo brings back from each, -1: nothing to undo
    std::map<std::string, Tally> tallies;  // by model
    const std::vector<std::string> order = {"process kill", "power cut", "power cut, folders independent",
                                            "recovery killed", "power cut in recovery"};

    void TearDown() override {
        platform::SetFileSystemRecorder({});
        platform::SetSyncEnabled(true);
    }

    std::string Label(int state) const { return labels[static_cast<std::size_t>(state)]; }

    // Which version each game file is: "global_layer/gsl.lib after installing X1-X3, ...".
    std::string DescribeFiles(const Files& files) const {
        std::string text;
        for (std::size_t k = 0; k < g_watched.size(); ++k) {
            std::string as;
            for (std::size_t s = 0; s < states.size(); ++s)
                if (states[s][k] == files[k]) as += (as.empty() ? "" : " = ") + labels[s];
            if (as.empty())
                as = files[k] ? "neither version (" + std::to_string(files[k]->size()) + " bytes)" : "missing";
            text += (text.empty() ? "" : ", ") + g_watched[k] + " " + as;
        }
        return text;
    }

    std::string Quiet(std::string message) const {
        const std::string prefix = scratch.string();
        for (std::size_t at; (at = message.find(prefix)) != std::string::npos;)
            message.erase(at, prefix.size() + 1);
        return message;
    }

    struct Outcome {
        std::string problem;  // empty when every check passed
        int state = -1;       // the version the recovery left, -1 when none
    };
    std::map<std::pair<std::uint64_t, std::vector<int>>, Outcome> seen;

    // Rebuilds `image`, recovers, checks the files against `allowed` and then
    // undo. With `recording`, the recovery's steps are recorded into it.
    Outcome Check(const Image& image, const std::vector<int>& allowed,
                  std::unique_ptr<Recording>* recording = nullptr) {
        std::error_code ec;
        fs::remove_all(scratch.parent_path(), ec);
        BuildImage(image, scratch);
        const std::string folder = scratch.string() + "/";
        if (recording) {
            *recording = std::make_unique<Recording>(scratch);
            (*recording)->Start();
        }
        const layer::Status recovered = layer::Recover(folder);
        if (recording) (*recording)->Stop();

        Outcome out;
        const Files files = ReadGameFiles(scratch);
        for (int s : allowed)
            if (states[static_cast<std::size_t>(s)] == files) out.state = s;
        if (!recovered.ok()) {
            out.problem = "the recovery refused (" + Quiet(recovered.Message()) + "); files: " + DescribeFiles(files);
            out.state = -1;
            return out;
        }
        if (out.state < 0) {
            std::string may;
            for (int s : allowed) may += (may.empty() ? "" : " or ") + Label(s);
            out.problem = "the game files are not all " + may + ": " + DescribeFiles(files);
            return out;
        }
        const int expected = undoTo[static_cast<std::size_t>(out.state)];
        const layer::UndoResult undo = layer::Undo(folder, false);
        const Files undone = ReadGameFiles(scratch);
        if (expected < 0) {
            if (undo.status.code() != layer::ErrorCode::NotFound || undone != files)
                out.problem = "files " + Label(out.state) + ", and undo should find nothing to undo, but gave " +
                              Quiet(undo.status.Message()) + "; files: " + DescribeFiles(undone);
        } else if (!undo.status.ok() || undone != states[static_cast<std::size_t>(expected)]) {
            out.problem = "files " + Label(out.state) + ", and undo should bring back " + Label(expected) +
                          ", but gave: " + Quiet(undo.status.Message()) + "; files: " + DescribeFiles(undone);
        }
        return out;
    }

    void Count(const std::string& model, const Image& image, const Outcome& out, const std::string& where) {
        Tally& t = tallies[model];
        ++t.checked;
        t.distinct.insert(ImageKey(image));
        if (out.problem.empty()) return;
        ++t.failed;
        auto& p = t.problems[out.problem];
        if (p.first++ == 0) p.second = where;
    }

    // Checks `image` once per distinct tree and allowed outcome.
    Outcome CheckOnce(const Image& image, const std::vector<int>& allowed) {
        const auto key = std::make_pair(ImageKey(image), allowed);
        auto it = seen.find(key);
        if (it != seen.end()) return it->second;
        return seen[key] = Check(image, allowed);
    }

    void Run(const Scenario& scenario) {
        // The versions, and what undo brings back from each: the state before
        // the last transaction not undone yet.
        WriteSmallGame(game);
        g_watched = kGameFiles;
        g_watched.insert(g_watched.end(), scenario.files.begin(), scenario.files.end());
        const std::string folder = game.Folder();
        states = {ReadGameFiles(game.Folder())};
        labels = {"before " + (scenario.setup.empty() ? scenario.commands.front() : scenario.setup.front()).label};
        struct Kept {
            int before;
            bool undone;
        };
        std::vector<Kept> history;
        auto afterCommand = [&](const Command& c) {
            if (c.undo) {
                for (auto it = history.rbegin(); it != history.rend(); ++it)
                    if (!it->undone) {
                        it->undone = true;
                        break;
                    }
            } else {
                history.push_back({static_cast<int>(states.size()) - 1, false});
            }
            int to = -1;
            for (auto it = history.rbegin(); it != history.rend() && to < 0; ++it)
                if (!it->undone) to = it->before;
            states.push_back(ReadGameFiles(game.Folder()));
            labels.push_back("after " + c.label);
            undoTo.push_back(to);
        };
        undoTo = {-1};
        for (const Command& c : scenario.setup) {
            ASSERT_TRUE(c.run(folder).ok()) << c.label;
            afterCommand(c);
        }
        const int first = static_cast<int>(states.size()) - 1;  // the state before the recorded commands

        Recording record(game.Folder());
        record.Start();
        for (const Command& c : scenario.commands) {
            const layer::Status s = c.run(folder);
            record.EndCommand();
            ASSERT_TRUE(s.ok()) << c.label << ": " << s.Message();
            afterCommand(c);
        }
        record.Stop();
        ASSERT_TRUE(record.ModelErrors().empty()) << "the recorded steps do not fit the folder: "
                                                  << record.ModelErrors().front();
        ASSERT_GT(record.Steps(), 0u);
        // The steps not told to the recorder (all steps with LAYER_POWERLOSS_STEPS set).
        for (std::size_t k = 1; k <= record.Steps(); ++k)
            if (!record.Told(k) || std::getenv("LAYER_POWERLOSS_STEPS"))
                std::cout << "[ power-loss ] " << scenario.name << ": " << record.Describe(k) << "\n";

        const std::size_t every = SampleEvery();
        const std::size_t steps = record.Steps();
        for (std::size_t k = 0; k <= steps; ++k) {
            if (k % every != 0 && k != steps) continue;
            // The files may be as before or after the running command; once
            // it has returned, only as after it.
            const int before = first + static_cast<int>(record.CommandAt(k));
            const std::vector<int> allowed =
                record.EndOfCommand(k) ? std::vector<int>{before + 1} : std::vector<int>{before, before + 1};
            const FileSystemModel& model = record.After(k);
            const std::string where = record.Describe(k);

            struct Cut {
                const char* name;
                Image image;
            };
            for (const Cut& cut : {Cut{"process kill", model.AfterKill()}, Cut{"power cut", model.AfterPowerCut()}}) {
                const auto key = std::make_pair(ImageKey(cut.image), allowed);
                const bool fresh = !seen.count(key);
                std::unique_ptr<Recording> recovery;
                const Outcome out = fresh ? (seen[key] = Check(cut.image, allowed, &recovery)) : seen[key];
                Count(cut.name, cut.image, out, where);
                if (fresh) SecondCrash(cut.name, where, *recovery, allowed, out);
            }

            // Folders independent: every combination of the folders whose
            // names changed since their last sync keeping all their names;
            // past six such folders, 64 combinations: none, all, each alone,
            // each left out, and the rest drawn at random (seeded by the step).
            const std::vector<int> folders = model.FoldersWithUnsyncedNames();
            std::vector<std::set<int>> combos;
            if (folders.size() <= 6) {
                for (unsigned mask = 0; mask < (1u << folders.size()); ++mask) {
                    std::set<int> keep;
                    for (std::size_t i = 0; i < folders.size(); ++i)
                        if (mask & (1u << i)) keep.insert(folders[i]);
                    combos.push_back(keep);
                }
            } else {
                combos.push_back({});
                combos.push_back({folders.begin(), folders.end()});
                for (int f : folders) {
                    combos.push_back({f});
                    std::set<int> others(folders.begin(), folders.end());
                    others.erase(f);
                    combos.push_back(others);
                }
                std::mt19937 random(static_cast<unsigned>(k));
                while (combos.size() < 64) {
                    std::set<int> keep;
                    for (int f : folders)
                        if (random() & 1) keep.insert(f);
                    combos.push_back(keep);
                }
            }
            for (const std::set<int>& keep : combos) {
                const Image image = model.AfterPowerCut(keep);
                std::string kept;
                for (int f : keep) kept += (kept.empty() ? "" : ", ") + model.FolderPath(f);
                Count("power cut, folders independent", image, CheckOnce(image, allowed),
                      where + (kept.empty() ? "" : "; folders keeping all names: " + kept));
            }
        }
        Report(scenario.name);
    }

    // Cuts the recovery that `recovery` recorded short at each of its steps.
    void SecondCrash(const std::string& firstModel, const std::string& firstWhere, const Recording& recovery,
                     const std::vector<int>& allowed, const Outcome& firstOutcome) {
        ASSERT_TRUE(recovery.ModelErrors().empty())
            << "the recovery's steps do not fit the folder: " << recovery.ModelErrors().front();
        const std::size_t steps = recovery.Steps();
        for (std::size_t j = 1; j <= steps; ++j) {
            if (j % SampleEvery() != 0 && j != steps) continue;
            // Once the recovery has returned, what it made stays.
            const std::vector<int> now =
                j == steps && firstOutcome.state >= 0 ? std::vector<int>{firstOutcome.state} : allowed;
            const FileSystemModel& model = recovery.After(j);
            const std::string where = firstModel + " " + firstWhere + "; then the recovery cut " + recovery.Describe(j);
            const Image killed = model.AfterKill();
            Count("recovery killed", killed, CheckOnce(killed, now), where);
            const Image cut = model.AfterPowerCut();
            Count("power cut in recovery", cut, CheckOnce(cut, now), where);
        }
    }

    void Report(const std::string& scenario) {
        for (const std::string& model : order) {
            if (!tallies.count(model)) continue;
            const Tally& t = tallies[model];
            std::cout << "[ power-loss ] " << scenario << ": " << model << ": " << t.checked
                      << " crash states checked (" << t.distinct.size() << " distinct), " << t.failed
                      << " failed\n";
            for (const auto& [problem, example] : t.problems)
                ADD_FAILURE() << scenario << ", " << model << ": " << example.first << " crash states: "
                              << problem << "\n  first: " << example.second;
        }
    }
};

TEST_F(PowerLoss, AnInstallOfThreeEntries) {
    Run({"install of three", {}, {Batch("installing X1-X3", {1, 2, 3}, LayerChange::Kind::Install)}});
}

TEST_F(PowerLoss, ARemovalOfTwoEntries) {
    Run({"removal of two",
         {Batch("installing X1-X3", {1, 2, 3}, LayerChange::Kind::Install)},
         {Batch("removing X1-X2", {1, 2}, LayerChange::Kind::Remove)}});
}

// A batch that carries other files of the game folder (as a package's add
// does): one replaced, one removed, two new in folders made for them.
Command BatchWithFiles(const std::string& label, std::vector<int> airbases, LayerChange::Kind kind,
                       std::vector<std::pair<std::string, std::optional<std::string>>> files) {
    return {label, false, [=](const std::string& folder) {
                std::vector<LayerChange> batch;
                for (int n : airbases) batch.push_back(Change(n, kind));
                layer::BatchOptions options;
                options.kind = "package-add";
                for (const auto& [file, bytes] : files) {
                    layer::FileChange c;
                    c.file = file;
                    if (bytes) {
                        const std::string b = *bytes;
                        c.write = [b](platform::ByteSink& out) { return out.Write(b); };
                    }
                    options.files.push_back(std::move(c));
                }
                return layer::RunBatch(folder, batch, options).status;
            }};
}

TEST_F(PowerLoss, ABatchCarryingFilesOfTheGameFolder) {
    Run({"files",
         {BatchWithFiles("installing X1 with two files", {1}, LayerChange::Kind::Install,
                         {{"addons/pkg/tower.xml", "<Tower v=1/>"}, {"addons/pkg/gone.dds", "gone"}})},
         {BatchWithFiles("removing X1, replacing one file, removing one, adding two", {1},
                         LayerChange::Kind::Remove,
                         {{"addons/pkg/tower.xml", "<Tower v=2/>"},
                          {"addons/pkg/gone.dds", std::nullopt},
                          {"addons/new/deep/texture.dds", std::string(3000, 't')},
                          {"Quarvel/Packages/p.package", "record"}})},
         {"addons/pkg/tower.xml", "addons/pkg/gone.dds", "addons/new/deep/texture.dds",
          "Quarvel/Packages/p.package"}});
}

TEST_F(PowerLoss, AnUndo) {
    Run({"undo", {Batch("installing X1-X3", {1, 2, 3}, LayerChange::Kind::Install)}, {UndoCommand()}});
}

TEST_F(PowerLoss, AnInstallThenARemoval) {
    Run({"install then removal",
         {},
         {Batch("installing X1-X3", {1, 2, 3}, LayerChange::Kind::Install),
          Batch("removing X1-X2", {1, 2}, LayerChange::Kind::Remove)}});
}

// The recorder: each step of the platform layer that changes the file system
// is told once, in order, with its bytes; syncs only when made; nothing once
// disarmed.
TEST(PowerLossRecorder, IsToldOfEveryStepInOrder) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directory(root);
    const FileSystemModel paths(root);
    std::vector<std::string> told;
    struct Disarm {
        ~Disarm() {
            platform::SetFileSystemRecorder({});
            platform::SetSyncEnabled(true);
        }
    } disarm;
    auto name = [&](const fs::path& p) {
        std::string r = paths.Relative(p).value_or("outside");
        const std::size_t slash = r.rfind('/');
        const std::string last = r.substr(slash == std::string::npos ? 0 : slash + 1);
        if (last.size() > 4 && last.front() == '.' && last.compare(last.size() - 4, 4, ".tmp") == 0)
            r = r.substr(0, slash == std::string::npos ? 0 : slash + 1) + "TMP";
        return r.empty() ? std::string(".") : r;
    };
    platform::SetSyncEnabled(true);
    platform::SetFileSystemRecorder([&](const FileSystemEvent& e) {
        std::string t = std::string(platform::FileSystemEventName(e.kind)) + " " + name(e.path);
        if (!e.to.empty()) t += " " + name(e.to);
        if (e.kind == FileSystemEvent::Write) t += " '" + e.data + "'";
        told.push_back(t);
    });
    auto write = [](const fs::path& target, const std::string& bytes) {
        platform::AtomicWriter out(target);
        return out.Write(bytes) && out.Commit();
    };
    ASSERT_TRUE(platform::MakeFolders(root / "a" / "b"));
    ASSERT_TRUE(write(root / "a" / "f", "xy"));
    ASSERT_TRUE(platform::CopyWithoutReplacing(root / "a" / "f", root / "a" / "g"));
    ASSERT_TRUE(platform::LinkOrCopy(root / "a" / "f", root / "a" / "h"));
    ASSERT_TRUE(platform::RenameOver(root / "a" / "h", root / "a" / "i", false));
    ASSERT_TRUE(platform::RenameOver(root / "a" / "i", root / "a" / "j"));
    platform::RemoveFileQuietly(root / "a" / "j");
    platform::RemoveFileQuietly(root / "a" / "j");  // gone already: nothing to tell
    platform::SyncFolder(root / "a");
    {
        platform::AtomicWriter abandoned(root / "a" / "k");
        ASSERT_TRUE(abandoned.Write("z"));
    }
    platform::SetSyncEnabled(false);
    ASSERT_TRUE(write(root / "a" / "f", "unsynced"));
    platform::SetSyncEnabled(true);
    platform::RemoveTree(root / "a");
    platform::RemoveTree(root / "a");  // gone already
    platform::SetFileSystemRecorder({});
    ASSERT_TRUE(write(root / "after", "untold"));

    const std::vector<std::string> expected = {
        "MakeFolder a", "SyncFolder .", "MakeFolder a/b", "SyncFolder a",
        "Create a/TMP", "Write a/TMP 'xy'", "SyncFile a/TMP", "Rename a/TMP a/f", "SyncFolder a",
        "Create a/TMP", "Write a/TMP 'xy'", "SyncFile a/TMP",
#if defined(_WIN32)
        "Rename a/TMP a/g",
#else
        "Link a/TMP a/g", "Unlink a/TMP",
#endif
        "SyncFolder a",
        "Link a/f a/h", "Rename a/h a/i", "Rename a/i a/j", "SyncFolder a", "Unlink a/j", "SyncFolder a",
        "Create a/TMP", "Write a/TMP 'z'", "Unlink a/TMP",
        "Create a/TMP", "Write a/TMP 'unsynced'", "Rename a/TMP a/f",
        "RemoveTree a"};
    EXPECT_EQ(told, expected);
}

// The model, on which every power-loss check rests: names and bytes come
// back after a power cut only as far as they were synced; links share bytes.
TEST(PowerLossModel, KeepsWhatWasSyncedAndFindsWhatWasNotTold) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directory(root);
    std::ofstream(root / "old", std::ios::binary) << "1";
    FileSystemModel model(root);
    auto step = [&](FileSystemEvent::Kind kind, const std::string& path, const std::string& to = {},
                    const std::string& data = {}) {
        FileSystemEvent e;
        e.kind = kind;
        e.path = root / path;
        if (!to.empty()) e.to = root / to;
        e.data = data;
        model.Apply(e);
    };
    auto files = [](const Image& image) {
        std::map<std::string, std::string> m;
        for (const ImageEntry& e : image) m[e.path] = e.folder ? "<folder>" : e.bytes;
        return m;
    };
    using M = std::map<std::string, std::string>;
    step(FileSystemEvent::Create, "a");
    step(FileSystemEvent::Write, "a", {}, "new");
    EXPECT_EQ(files(model.AfterKill()), (M{{"a", "new"}, {"old", "1"}}));
    EXPECT_EQ(files(model.AfterPowerCut()), (M{{"old", "1"}}));
    step(FileSystemEvent::SyncFolder, "");
    EXPECT_EQ(files(model.AfterPowerCut()), (M{{"a", ""}, {"old", "1"}}));
    step(FileSystemEvent::SyncFile, "a");
    EXPECT_EQ(files(model.AfterPowerCut()), (M{{"a", "new"}, {"old", "1"}}));
    // A second name, renamed over the old file: the bytes follow the node.
    step(FileSystemEvent::Link, "a", "b");
    step(FileSystemEvent::Rename, "b", "old");
    step(FileSystemEvent::Unlink, "a");
    step(FileSystemEvent::MakeFolder, "d");
    step(FileSystemEvent::Create, "d/x");
    step(FileSystemEvent::SyncFolder, "d");
    EXPECT_EQ(files(model.AfterKill()), (M{{"d", "<folder>"}, {"d/x", ""}, {"old", "new"}}));
    EXPECT_EQ(files(model.AfterPowerCut()), (M{{"a", "new"}, {"old", "1"}}));
    const std::vector<int> unsynced = model.FoldersWithUnsyncedNames();
    ASSERT_EQ(unsynced.size(), 1u);
    EXPECT_EQ(model.FolderPath(unsynced[0]), ".");
    EXPECT_EQ(files(model.AfterPowerCut({unsynced[0]})), (M{{"d", "<folder>"}, {"d/x", ""}, {"old", "new"}}));
    // A tree removed: gone after a kill, back after a power cut.
    step(FileSystemEvent::SyncFolder, "");
    step(FileSystemEvent::RemoveTree, "d");
    EXPECT_EQ(files(model.AfterKill()), (M{{"old", "new"}}));
    EXPECT_EQ(files(model.AfterPowerCut()), (M{{"d", "<folder>"}, {"d/x", ""}, {"old", "new"}}));
    EXPECT_TRUE(model.Errors().empty());

    // Changes made behind the recorder's back are found by name.
    TempDir other;
    const fs::path real = other.path() / "real";
    fs::create_directories(real / "kept");
    std::ofstream(real / "gone", std::ios::binary) << "g";
    FileSystemModel behind(real);
    fs::remove(real / "gone");
    fs::create_directories(real / "made" / "inner");
    std::ofstream(real / "made" / "file", std::ios::binary) << "f";
    std::vector<std::string> found;
    for (const FileSystemEvent& e : behind.StepsNotTold({"made/inner"}))
        found.push_back(std::string(platform::FileSystemEventName(e.kind)) + " " + *behind.Relative(e.path) +
                        (e.kind == FileSystemEvent::Write ? " '" + e.data + "'" : ""));
    EXPECT_EQ(found, (std::vector<std::string>{"Unlink gone", "MakeFolder made", "Create made/file",
                                                "Write made/file 'f'"}));
}

TEST_F(PowerLoss, ARestoreOfTheBackups) {
    Run({"restore",
         {Batch("installing X1-X3", {1, 2, 3}, LayerChange::Kind::Install, /*backups=*/true),
          Batch("removing X1-X2", {1, 2}, LayerChange::Kind::Remove)},
         {{"restoring the backups", false,
           [](const std::string& folder) { return layer::RestoreBackups(folder).status; }}}});
}

}  // namespace
}  // namespace reliability
