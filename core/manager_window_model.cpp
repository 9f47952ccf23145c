/*
 * Holds the window's state and turns its clicks into catalogue reads, engine work and messages. A
 * long change goes through three stages: a Begin method checks, asks and fills a ChangeJob; Run
 * does the file work and leaves the result in the job; Finish tells the outcome and brings the
 * lists up to date. The lists hold row numbers of entries_, and the shown and selected flags are
 * indexed by the same numbers, so a new read of the catalogue has to be followed by
 * ClassifyEntries. Handlers change state_ first and call Show afterwards.
 */
#include "core/manager_window_model.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "core/default_harvest.h"
#include "core/entry_filter.h"
#include "core/package.h"
#include "core/refresh.h"
#include "core/single_export.h"
#include "layer/journal.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quarvel {

// Works on the job's own members alone, never on the window's state, and asks nothing: the Begin
// method that made the job has settled every question. The kind decides which result is filled
// (preview_, batch_, removal_ or undo_), and Finish reads the same one.
void ChangeJob::Run(const std::function<void(const layer::BatchProgress&)>& progress) {
    if (kind_ == Kind::ReadPackage) {
        PackagePlan plan = PlanPackage(paths_, source_);
        preview_ = std::make_shared<PackagePreview>();
        // A failed plan is kept inside the preview, because FinishPackage takes the reason for its
        // message from there.
        if (!plan.status.ok()) {
            preview_->plan = std::move(plan);
            return;
        }
        EntryTable table;  // the catalogue as it is now, large collections in
        // The two options stand in the order that Options gives them: large collections, then the
        // game's defaults. The defaults stay out here whatever is ticked in the window.
        ReadCatalogue(paths_, {true, false}, table);
        *preview_ = DescribePackage(paths_, std::move(plan), table, radiusKm_);
    } else if (kind_ == Kind::AddPackage) {
        // The folder must be as the preview saw it: nothing else is replaced.
        layer::GameFolderLock lock(paths_.gameFolder);
        // The lock lives to the end of this branch, so the comparison with the preview and the
        // copying happen under one hold of it.
        if (!lock.Held()) {
            batch_.status = lock.status();
        } else if (auto changed = PlanOutdated(paths_, preview_->plan)) {
            batch_.status = layer::Status::Error(layer::ErrorCode::Conflict, paths_.gameFolder + *changed,
                                                 "changed since the package was read; nothing was copied. "
                                                 "Add the package again to see what it does now");
        } else {
            // For "Add only" selection_ is empty, so this one call serves both with and without
            // installing the entries.
            batch_ = AddPackage(paths_, preview_->plan, selection_, progress);
        }
    } else if (kind_ == Kind::RemovePackage) {
        // force_ is the answer given in BeginRemovePackage, before the job started.
        removal_ = RemovePackage(paths_, packageName_, force_, progress);
    } else if (kind_ == Kind::Undo)
        undo_ = layer::Undo(paths_.gameFolder, false);
    else if (kind_ == Kind::ApplySet)
        batch_ = ApplySetPlan(paths_, plan_, false, progress);
    else
        batch_ = ApplySelection(paths_, selection_, kind_ == Kind::Install, false, progress);
}

// recordFolder and the file name are joined as they are, so a separator has to come with one of
// them. Without a folder recordPath_ stays empty.
ManagerWindowModel::ManagerWindowModel(ManagerWindowView& view, const std::string& programDir,
                                       const std::string& argument, const std::string& recordFolder)
    : view_(view),
      paths_(GamePaths::From(programDir, argument)),
      recordPath_(recordFolder.empty() ? std::string() : recordFolder + kRecordFileName) {
    // Done at construction, so that it comes before any handler can start a change.
    MakeBackups(paths_);
}

// The catalogue read has one switch for both kinds of defaults, so either tick turns it on. The
// two are told apart only in OnDefaultsClicked, which passes both flags to the harvest.
CatalogueOptions ManagerWindowModel::Options() const {
    return {state_.largeCollections, state_.defaultAirbases || state_.defaultTargets};
}

void ManagerWindowModel::SetStatus(const std::string& text) {
    state_.status = text;
    Show();
}

void ManagerWindowModel::Tell(WindowMessage::Kind kind, const std::string& text,
                              WindowOwner owner) {
    view_.Tell({kind, owner, kManagerCaption, text});
}

// With 12 of 40 entries installed, no catalogue notes and two drifted files a and b, the status is
// "Currently installed - 12 of 40" and, on a second line, "Changed outside our tools: a, b". After
// catalogue notes the same clause follows a semicolon, hence its small first letter.
void ManagerWindowModel::ShowInstalledCount() {
    // What the catalogue could not take in is said, never dropped in silence.
    std::string notes = catalogueReport_.Summary();
    if (!drift_.empty()) {
        notes += notes.empty() ? "Changed outside our tools: " : "; changed outside our tools: ";
        for (std::size_t i = 0; i < drift_.size(); ++i) notes += (i ? ", " : "") + drift_[i];
    }
    SetStatus("Currently installed - " + std::to_string(state_.installed.size()) + " of " +
              std::to_string(EntryCount()) + (notes.empty() ? std::string() : "\n" + notes));
}

// The labels come from the list sizes, so this has to follow each change of the two lists. Rows
// hidden by the filter stay in their list and are counted.
void ManagerWindowModel::UpdateCounts() {
    state_.installedCount = "Currently installed - " + std::to_string(state_.installed.size());
    state_.notInstalledCount =
        "Currently not installed - " + std::to_string(state_.notInstalled.size());
    Show();
}

void ManagerWindowModel::OnStartup() {
    // A change another program of ours left unfinished is finished first; a
    // change made outside our tools since our last one is named.
    const layer::Status recovered = layer::Recover(paths_.gameFolder);
    // A failed recovery is told and the start goes on, so the lists are still filled from the
    // files as they stand.
    if (!recovered.ok()) Tell(WindowMessage::Kind::Error, recovered.Message());
    if (auto drift = DriftMessage(paths_)) Tell(WindowMessage::Kind::Information, *drift);
    Refresh();
}

// Reads everything anew. ReadCatalogue renumbers the rows, so ClassifyEntries comes right after
// it, before anything uses a row number again; UpdateSets comes later because it may read entries_
// too.
void ManagerWindowModel::Refresh() {
    state_.processingShown = true;
    Show();
    catalogueReport_ = ReadCatalogue(paths_, Options(), entries_, [this](const std::string& name) {
        SetStatus("Checking " + name);
    });
    // Has to be set before ClassifyEntries, which ends in ShowInstalledCount and prints these
    // names together with the catalogue's notes.
    drift_ = layer::CheckDrift(paths_.gameFolder).changed;
    ClassifyEntries();
    UpdateUndo();
    UpdateSets();
    view_.LayerChanged();
    state_.processingShown = false;
    Show();
}

// Puts each row of entries_ into exactly one of the two lists and drops the old selection, whose
// row numbers may now mean other entries.
void ManagerWindowModel::ClassifyEntries() {
    state_.installed.clear();
    state_.notInstalled.clear();
    state_.shown.assign(entries_.Count(), true);
    state_.selected.assign(entries_.Count(), false);
    state_.currentRow = -1;
    // Raised before SetStatus, which shows the emptied lists, and once more when they are filled
    // and sorted, so each of the two states has its own number.
    ++state_.listsVersion;
    SetStatus("Checking installed GSL data");
    // Nothing is selected now, so neither button has anything to act on; ListClicked enables the
    // fitting one.
    state_.removeEnabled = false;
    state_.installEnabled = state_.removeEnabled;
    InstalledTests installed(paths_, entries_);  // each refresh reads the game files afresh
    for (std::size_t row = 0; row < entries_.Count(); ++row)
        (installed.IsInstalled(row, state_.quickCheck) ? state_.installed : state_.notInstalled)
            .push_back(static_cast<int>(row));
    SortLists();
    ++state_.listsVersion;
    UpdateCounts();
    // The shown flags were reset to true above. Without this step a filter still typed in the
    // window would stop hiding rows after a refresh.
    ApplyFilter();
    ShowInstalledCount();
}

// Only the row numbers in the lists are moved. entries_ keeps its order, so the shown and selected
// flags and the rows kept in a job still fit.
void ManagerWindowModel::SortLists() {
    const auto before = [this](int a, int b) {
        return TitleBefore(entries_.Row(static_cast<std::size_t>(a)),
                           entries_.Row(static_cast<std::size_t>(b)));
    };
    // The rows come in order, so equal titles stay in row order.
    std::stable_sort(state_.installed.begin(), state_.installed.end(), before);
    std::stable_sort(state_.notInstalled.begin(), state_.notInstalled.end(), before);
}

// Sets flags and leaves the lists as they are. A row that was hidden and comes back is shown again
// but stays unselected.
void ManagerWindowModel::ApplyFilter() {
    for (std::size_t row = 0; row < entries_.Count(); ++row) {
        const bool shown = filter_.Keeps(entries_.Row(row));
        // A hidden row is never part of the selection that Install or Remove acts on.
        state_.shown[row] = shown;
        if (!shown) state_.selected[row] = false;
    }
    ++state_.selectionVersion;
}

// The filter is kept in filter_, so that Refresh and Finish can apply it again without the text
// being passed in.
void ManagerWindowModel::OnFilterChanged(const std::string& text) {
    state_.filter = text;
    filter_ = EntryFilter(text);
    ApplyFilter();
    Show();
}

// Changes state_ without showing it; the callers call Show when their other updates are done.
// UpdateSets works the same way.
void ManagerWindowModel::UpdateUndo() {
    const UndoOffer offer = LastUndoable(paths_);
    state_.undoEnabled = offer.possible;
    state_.undoHint = offer.possible ? "Undo " + ChangeDescription(offer.last) + " (Ctrl+Z)" : offer.why;
}

// This setter and the three after it only note the tick. The lists change with OnDefaultsClicked,
// OnLargeCollectionsClicked or the next Refresh, so a tick has to be stored before its click
// handler is called.
void ManagerWindowModel::SetDefaultTargets(bool checked) {
    state_.defaultTargets = checked;
}
void ManagerWindowModel::SetDefaultAirbases(bool checked) {
    state_.defaultAirbases = checked;
}
void ManagerWindowModel::SetLargeCollections(bool checked) {
    state_.largeCollections = checked;
}
void ManagerWindowModel::SetQuickCheck(bool checked) {
    state_.quickCheck = checked;
}

// While defaults are shown no set can be applied: BeginApplySet returns early on setApplyEnabled,
// and BeginAddPackage looks at defaultModeShown before it installs.
void ManagerWindowModel::SetDefaultModeShown() {
    state_.defaultModeShown = state_.defaultAirbases || state_.defaultTargets;
    state_.setApplyEnabled = !state_.defaultModeShown;
    Show();
}

void ManagerWindowModel::OnLargeCollectionsClicked() {
    state_.defaultModeShown = false;
    Refresh();
    SetDefaultModeShown();
}

// The automatic catalogue is deleted before the first Refresh, so HarvestDefaults gets a table
// read without it. The second Refresh reads the catalogue again after the harvest and is left out
// when neither tick is set.
void ManagerWindowModel::OnDefaultsClicked() {
    state_.defaultModeShown = false;
    includeDefaultAirbases_ = state_.defaultAirbases;
    includeDefaultTargets_ = state_.defaultTargets;
    layer::platform::RemoveFileQuietly(layer::platform::ResolvePath(AutoCataloguePath(paths_)));
    Refresh();
    HarvestDefaults(paths_, entries_, {includeDefaultAirbases_, includeDefaultTargets_});
    if (includeDefaultAirbases_ || includeDefaultTargets_) Refresh();
    SetDefaultModeShown();
}

// Keeps the selection in one list at a time: the clicked list decides which button is enabled, and
// the rows of the other list are deselected. While a default tick is set the buttons are left
// alone, which after a Refresh means off.
void ManagerWindowModel::ListClicked(EntryList list) {
    if (!state_.defaultAirbases && !state_.defaultTargets) {
        state_.installEnabled = list == EntryList::NotInstalled;
        state_.removeEnabled = list == EntryList::Installed;
    }
    for (int row : list == EntryList::Installed ? state_.notInstalled : state_.installed)
        state_.selected[static_cast<std::size_t>(row)] = false;
    ++state_.selectionVersion;
    Show();
}

// `rows` replaces the earlier selection of the list. Row numbers out of range and hidden rows are
// passed over: with rows -1, 3 and 7, where 7 is hidden, only row 3 is selected.
void ManagerWindowModel::OnSelectionChanged(EntryList list, const std::vector<int>& rows) {
    for (int row : list == EntryList::Installed ? state_.installed : state_.notInstalled)
        state_.selected[static_cast<std::size_t>(row)] = false;
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < state_.selected.size() &&
            state_.shown[static_cast<std::size_t>(row)])
            state_.selected[static_cast<std::size_t>(row)] = true;
    // Also deselects any row in `rows` that belongs to the other list, since ListClicked clears
    // that whole list.
    ListClicked(list);
}

// Copies the shown flag into the selected flag, so with a filter typed in only the rows still
// visible are taken, and hidden ones are cleared by the same assignment.
void ManagerWindowModel::OnSelectAll(EntryList list) {
    for (int row : list == EntryList::Installed ? state_.installed : state_.notInstalled)
        state_.selected[static_cast<std::size_t>(row)] =
            state_.shown[static_cast<std::size_t>(row)];
    ListClicked(list);
}

// The ID has to match exactly, letter case included. The installed list is searched first and the
// first match ends the search; without a match the selection stays as it was and the status line
// says so.
bool ManagerWindowModel::SelectEntryById(const std::string& id) {
    for (EntryList list : {EntryList::Installed, EntryList::NotInstalled}) {
        for (int row : list == EntryList::Installed ? state_.installed : state_.notInstalled) {
            if (entries_.Row(static_cast<std::size_t>(row)).id != id) continue;
            std::fill(state_.selected.begin(), state_.selected.end(), false);
            state_.selected[static_cast<std::size_t>(row)] = true;
            // Set only for the Show inside ListClicked and then put back to -1, so that later
            // calls of Show do not point to this row again.
            state_.currentRow = row;
            ListClicked(list);
            state_.currentRow = -1;
            return true;
        }
    }
    SetStatus(id +
              " is not in the lists (a default airbase or target shows there with \"Include "
              "default ...\")");
    return false;
}

// While busy is set, the Begin methods for sets and packages return no job and OnDeleteSet does
// nothing. Callers set the status and the processing sign first, so the one Show here brings them
// all up together.
void ManagerWindowModel::SetBusy(bool busy) {
    state_.busy = busy;
    Show();
}

// True without a question when there is no conflict. `alongWith` holds the entries accepted
// earlier in this selection, which the layer index does not list yet; so of two new entries that
// clash with each other, the second one raises the question.
bool ManagerWindowModel::ConfirmConflicts(const SceneryEntry& entry, const LayerConflictCheck& sites,
                                          const std::vector<SceneryEntry>& alongWith) {
    const auto lines = InstallConflictLines(sites, entry, conflictRadiusKm_, alongWith);
    if (lines.empty()) return true;
    std::string text = entry.title + " would be a conflict:\n\n";
    for (const std::string& line : lines) text += line + "\n";
    text += "\nInstall it all the same?";
    return view_.Ask(
        {WindowMessage::Kind::Question, WindowOwner::MainWindow, kManagerCaption, text});
}

std::unique_ptr<ChangeJob> ManagerWindowModel::BeginInstall() {
    return BeginSelection(true);
}
std::unique_ptr<ChangeJob> ManagerWindowModel::BeginRemove() {
    return BeginSelection(false);
}

// Returns no job when nothing is left to do. The pressed button goes off at once and comes back
// with the next ListClicked.
std::unique_ptr<ChangeJob> ManagerWindowModel::BeginSelection(bool install) {
    (install ? state_.installEnabled : state_.removeEnabled) = false;
    state_.processingShown = true;
    Show();
    // The selection goes to the engine as one transaction: the entries it
    // refuses beforehand are named and stay; the others all move, or none.
    auto job = std::make_unique<ChangeJob>();
    job->kind_ = install ? ChangeJob::Kind::Install : ChangeJob::Kind::Remove;
    job->paths_ = paths_;
    // The layer index, read once for the whole selection: the rows of IDs
    // elsewhere and, on an install, the conflicts with the layer's sites.
    const auto rows = LayerIndexRows::Read(paths_);
    const LayerIndexPositions index(rows);
    std::optional<LayerConflictCheck> nearby;  // made on the first install
    const std::vector<int>& from = install ? state_.notInstalled : state_.installed;
    for (auto it = from.rbegin(); it != from.rend(); ++it) {  // from the bottom of the list up
        const int row = *it;
        if (!state_.selected[static_cast<std::size_t>(row)]) continue;
        const SceneryEntry& entry = entries_.Row(static_cast<std::size_t>(row));
        // A refusal, like a No to a conflict below, leaves out this entry only; the walk goes on
        // with the rest of the selection.
        if (auto refusal = RefusalMessage(paths_, entry, install, &index)) {
            Tell(WindowMessage::Kind::Error, *refusal);
            continue;
        }
        if (install) {
            if (!nearby) nearby.emplace(rows, entries_);
            if (!ConfirmConflicts(entry, *nearby, job->selection_)) continue;
        }
        // Both vectors grow together, so the same place in each means the same entry: the engine
        // gets the copy in selection_, and Finish moves the row number between the lists.
        job->rows_.push_back(row);
        job->selection_.push_back(entry);
    }
    // Finish with an empty selection reports no result and moves nothing; it only takes down the
    // processing sign and puts the installed count back in the status line.
    if (job->selection_.empty()) {
        Finish(*job);
        return nullptr;
    }
    const std::size_t n = job->selection_.size();
    // One entry is named by its title; three give "Installing 3 entries.....".
    state_.status = (install ? "Installing " : "Removing GSL data for ") +
                    (n == 1 ? job->selection_.front().title : std::to_string(n) + " entries") +
                    ".....";
    SetBusy(true);
    return job;
}

// The offer is looked up afresh, because the files may have changed since the button was last
// updated. If nothing can be undone any more, the reason is told and the button follows.
std::unique_ptr<ChangeJob> ManagerWindowModel::BeginUndo() {
    const UndoOffer offer = LastUndoable(paths_);
    if (!offer.possible) {
        Tell(WindowMessage::Kind::Information, offer.why);
        UpdateUndo();
        Show();
        return nullptr;
    }
    auto job = std::make_unique<ChangeJob>();
    job->kind_ = ChangeJob::Kind::Undo;
    job->paths_ = paths_;
    // Kept for the closing message: once the undo has run, the last undoable change is no longer
    // this one.
    job->undone_ = offer.last;
    state_.processingShown = true;
    SetBusy(true);
    return job;
}

// Run passes no progress on for an undo or for reading a package, so the branch without a prefix
// serves installs and removals.
void ManagerWindowModel::ShowProgress(const ChangeJob& job, const layer::BatchProgress& progress) {
    if (!state_.busy) return;  // a late post after the job finished
    // A set or a package writes more than the layer: the file being written.
    const char* what = job.kind_ == ChangeJob::Kind::ApplySet        ? "Applying the set: "
                       : job.kind_ == ChangeJob::Kind::AddPackage    ? "Adding the package: "
                       : job.kind_ == ChangeJob::Kind::RemovePackage ? "Removing the package: "
                                                                     : nullptr;
    // With a file in hand a set shows "Applying the set: writing global_layer/gsl.lib", and
    // without one "Applying the set: entry 3 of 30".
    if (what != nullptr)
        state_.status = what + (progress.file.empty() ? ProgressSign(progress) : "writing " + progress.file);
    else
        state_.status = ProgressStatus(job.kind_ == ChangeJob::Kind::Install, progress);
    state_.processingText = std::string(kProcessingText) + "\n" + ProgressSign(progress);
    Show();
}

// Ends a job of any kind. After a set, a package or an undo the lists are rebuilt by Refresh;
// after an install or removal the moved rows just change lists, which spares reading the game
// files again.
void ManagerWindowModel::Finish(ChangeJob& job) {
    // Cleared before anything else, so progress that arrives during the messages below no longer
    // overwrites the status.
    state_.busy = false;
    state_.processingText = kProcessingText;
    if (job.kind_ == ChangeJob::Kind::ReadPackage || job.kind_ == ChangeJob::Kind::AddPackage ||
        job.kind_ == ChangeJob::Kind::RemovePackage) {
        FinishPackage(job);
        return;
    }
    if (job.kind_ == ChangeJob::Kind::Undo) {
        state_.processingShown = false;
        Show();
        if (!job.undo_.status.ok())
            Tell(WindowMessage::Kind::Error, job.undo_.status.Message());
        else
            Tell(WindowMessage::Kind::Information, UndoneMessage(job.undone_, entries_));
        // Runs after a failed undo as well, so the lists show what the files hold now. The message
        // above takes its titles from entries_ as it was before this read.
        Refresh();
        return;
    }
    if (job.kind_ == ChangeJob::Kind::ApplySet) {
        state_.processingShown = false;
        Show();
        if (!job.batch_.status.ok()) {
            std::string text = "The set \"" + job.plan_.setName + "\" was not applied: " +
                               job.batch_.status.Message() + ".\n";
            // Each refused entry gets a line of its own below the main reason.
            for (const layer::Status& refusal : job.batch_.refusals) text += "\n" + refusal.Message();
            Tell(WindowMessage::Kind::Error, text + "\n\nThe game files are as they were.\n");
        } else {
            ClearReadOnly(paths_);
        }
        Refresh();
        return;
    }
    const bool install = job.kind_ == ChangeJob::Kind::Install;
    bool moved = false;
    // Empty only when BeginSelection found nothing to hand on; then there is no result to report.
    if (!job.selection_.empty()) {
        Show();
        // The engine does all of the selection or none of it, so after a failure both lists are
        // still right and keep their rows.
        if (!job.batch_.status.ok()) {
            Tell(WindowMessage::Kind::Error,
                 SelectionFailureMessage(job.selection_, job.batch_, install));
        } else {
            std::vector<int>& from = install ? state_.notInstalled : state_.installed;
            std::vector<int>& to = install ? state_.installed : state_.notInstalled;
            for (int row : job.rows_) {
                // The row is still in `from` as long as the lists are not rebuilt between
                // BeginSelection and here.
                from.erase(std::find(from.begin(), from.end(), row));
                to.push_back(row);
                // The row now stands in the other list, where a selection left over would count
                // for the opposite command.
                state_.selected[static_cast<std::size_t>(row)] = false;
            }
            // Moved rows were added at the end, so the lists are sorted before the new version
            // number announces them.
            SortLists();
            ++state_.listsVersion;
            moved = true;
            UpdateCounts();
        }
    }
    ApplyFilter();
    // Replaces the "Installing" or "Removing" text in the status line, after a failure too.
    ShowInstalledCount();
    if (moved) ClearReadOnly(paths_);
    UpdateUndo();
    // The label of the current set depends on what is installed, so it is worked out again only
    // when something moved.
    if (moved) UpdateSets();
    if (moved) view_.LayerChanged();
    state_.processingShown = false;
    Show();
}

// Does all three stages on the calling thread. No job means that the Begin method stopped, so
// there is nothing to finish.
void ManagerWindowModel::RunNow(std::unique_ptr<ChangeJob> job) {
    if (!job) return;
    job->Run([this, &job](const layer::BatchProgress& p) { ShowProgress(*job, p); });
    Finish(*job);
}

void ManagerWindowModel::InstallNow() {
    RunNow(BeginInstall());
}
void ManagerWindowModel::RemoveNow() {
    RunNow(BeginRemove());
}
void ManagerWindowModel::UndoNow() {
    RunNow(BeginUndo());
}

namespace {

// Lines of a message, each indented, at most `most` of them.
std::string ListedTitles(const std::vector<std::string>& lines, std::size_t most = 15) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) text += "    " + lines[i] + "\n";
    // Of 18 lines with the default limit, 15 are listed and the last line reads "... and 3 more".
    if (lines.size() > most) text += "    ... and " + std::to_string(lines.size() - most) + " more\n";
    return text;
}

std::vector<std::string> Titles(const std::vector<SceneryEntry>& entries) {
    std::vector<std::string> titles;
    for (const SceneryEntry& e : entries) titles.push_back(e.title);
    return titles;
}

}  // namespace

// Only builds the text; BeginApplySet asks it. A group without entries loses its heading too, and
// the number in a heading is the full count even where the list below it is cut short.
std::string SetApplyQuestion(const SetApplyPlan& plan) {
    std::string text = "Apply the set \"" + plan.setName + "\"?\n";
    if (!plan.installs.empty())
        text += "\nInstall (" + std::to_string(plan.installs.size()) + "):\n" + ListedTitles(Titles(plan.installs));
    if (!plan.removals.empty())
        text += "\nRemove (" + std::to_string(plan.removals.size()) + "):\n" + ListedTitles(Titles(plan.removals));
    if (!plan.missing.empty())
        text += "\nNo catalogue entry carries these IDs of the set; they are left out (" +
                std::to_string(plan.missing.size()) + "):\n" + ListedTitles(plan.missing);
    if (!plan.conflicts.empty())
        text += "\nConflicts (" + std::to_string(plan.conflicts.size()) + "):\n" + ListedTitles(plan.conflicts);
    return text + "\nThe game's default airbases and targets stay. All of it is one change, which "
                  "\"Undo last change\" takes back.";
}

// Compares the installed addons with the saved sets, so it has to run after a change to either of
// them.
void ManagerWindowModel::UpdateSets() {
    state_.setNames = ListSetNames(paths_);
    // The entry table holds every addon entry unless large collections are
    // left out; then the addons are read on their own.
    const std::vector<std::string> installed =
        state_.largeCollections ? InstalledAddonIds(paths_, entries_)
                                : InstalledAddonIds(paths_, ReadAddonCatalogue(paths_));
    state_.setLabel = FindCurrentSet(paths_, installed).Text();
}

// Ends quietly when a question is cancelled; a name that cannot be used is told before anything is
// read or written.
void ManagerWindowModel::OnSaveSet() {
    const auto name = view_.AskText({WindowMessage::Kind::Question, WindowOwner::MainWindow, kManagerCaption,
                                     "Save the addon entries installed now as the set named:"},
                                    LastSetName(paths_));
    if (!name) return;
    if (auto problem = SetNameProblem(*name)) {
        Tell(WindowMessage::Kind::Error, "\"" + *name + "\" cannot name a set: " + *problem + ".\n");
        return;
    }
    // With "Rain" saved, the name "rain" leads to the question whether to replace "Rain", and the
    // set is stored as "Rain"; so no second set arises that differs only in letter case.
    std::string stored = *name;
    bool saved = false;  // a set of this name (letter case aside) is saved: it keeps its spelling
    for (const std::string& other : ListSetNames(paths_))
        if (layer::platform::EqualsNoCase(other, *name)) {
            stored = other;
            saved = true;
        }
    if (saved) {
        if (!view_.Ask({WindowMessage::Kind::Question, WindowOwner::MainWindow, kManagerCaption,
                        "The set \"" + stored + "\" is saved already.\n\nReplace it with the addon entries "
                        "installed now?"}))
            return;
    }
    const std::vector<std::string> installed =
        state_.largeCollections ? InstalledAddonIds(paths_, entries_)
                                : InstalledAddonIds(paths_, ReadAddonCatalogue(paths_));
    const AddonSet set = SetOfInstalled(stored, installed, PackageRecords(paths_), layer::journal::UtcNow());
    if (const layer::BatchResult written = SaveSet(paths_, set, true); !written.status.ok())
        Tell(WindowMessage::Kind::Error,
             "The set \"" + stored + "\" was not saved: " + written.status.Message() + ".\n");
    // The save is a change of the game folder that "Undo last change" takes back.
    UpdateUndo();
    // Runs after a failed save as well, so the names and the label follow what is really stored.
    UpdateSets();
    Show();
}

// The checks run from the cheapest to the user's answer: the mode, the set's file, the plan's
// refusals, whether anything would change, and last the question. A stop at any of them leaves the
// game files alone.
std::unique_ptr<ChangeJob> ManagerWindowModel::BeginApplySet(const std::string& name) {
    if (!state_.setApplyEnabled || state_.busy) return nullptr;
    AddonSet set;
    if (layer::Status s = ReadSet(paths_, name, set); !s.ok()) {
        Tell(WindowMessage::Kind::Error, "The set \"" + name + "\" cannot be read: " + s.Message() + ".\n");
        // The set could not be read, so the list that offered it is read again as well.
        UpdateSets();
        Show();
        return nullptr;
    }
    state_.processingShown = true;
    // Shown before the plan is made, because reading the addon catalogue for it comes first and
    // the user should see that work is going on.
    Show();
    auto job = std::make_unique<ChangeJob>();
    job->kind_ = ChangeJob::Kind::ApplySet;
    job->paths_ = paths_;
    // Planned from the addon catalogue and not from entries_, which lacks the large collections
    // when they are not ticked; their IDs would then count as missing from the catalogue.
    job->plan_ = PlanSetApply(paths_, ReadAddonCatalogue(paths_), set, conflictRadiusKm_);
    const SetApplyPlan& plan = job->plan_;
    // Takes down the processing sign on each early way out. Its null pointer becomes the empty job
    // that this method returns.
    const auto stop = [this] {
        state_.processingShown = false;
        Show();
        return nullptr;
    };
    // One refusal stops the whole set, as it is meant to be applied in one piece.
    if (!plan.refusals.empty()) {
        Tell(WindowMessage::Kind::Error, "The set \"" + set.name + "\" cannot be applied:\n\n" +
                                             ListedTitles(plan.refusals, 20) + "\nNo file was changed.\n");
        return stop();
    }
    // IDs that no catalogue entry carries do not make work of their own, but they are still named,
    // so that the user knows the set is not complete.
    if (plan.NothingToDo()) {
        std::string text = "The installed addon entries are those of the set \"" + set.name + "\" already.\n";
        if (!plan.missing.empty())
            text += "\nNo catalogue entry carries these IDs of the set:\n" + ListedTitles(plan.missing);
        Tell(WindowMessage::Kind::Information, text);
        return stop();
    }
    if (!view_.Ask({WindowMessage::Kind::Question, WindowOwner::MainWindow, kManagerCaption, SetApplyQuestion(plan)}))
        return stop();
    state_.status = "Applying the set " + set.name + ".....";
    SetBusy(true);
    return job;
}

void ManagerWindowModel::ApplySetNow(const std::string& name) {
    RunNow(BeginApplySet(name));
}

void ManagerWindowModel::OnDeleteSet(const std::string& name) {
    if (state_.busy) return;
    if (!view_.Ask({WindowMessage::Kind::Question, WindowOwner::MainWindow, kManagerCaption,
                    "Delete the saved set \"" + name + "\"?\n\nThe installed entries stay as they are."}))
        return;
    if (const layer::BatchResult deleted = DeleteSet(paths_, name); !deleted.status.ok())
        Tell(WindowMessage::Kind::Error,
             "The set \"" + name + "\" was not deleted: " + deleted.status.Message() + ".\n");
    // Done whether or not the deletion worked, so the undo button and the list of sets match the
    // files.
    UpdateUndo();
    UpdateSets();
    Show();
}

// ------------------------------------------------------------- packages

std::unique_ptr<ChangeJob> ManagerWindowModel::BeginReadPackage(const std::string& source) {
    if (state_.busy) return nullptr;
    // Dropped before the new read starts: if that read fails, BeginAddPackage finds nothing and
    // cannot add the package read earlier.
    pendingPackage_.reset();
    auto job = std::make_unique<ChangeJob>();
    job->kind_ = ChangeJob::Kind::ReadPackage;
    job->paths_ = paths_;
    job->source_ = source;
    // Copied into the job, because Run uses no member of the window model.
    job->radiusKm_ = conflictRadiusKm_;
    state_.processingShown = true;
    state_.status = "Reading the package " + source + ".....";
    SetBusy(true);
    return job;
}

// Each early return leaves pendingPackage_ in place, so after a refused install the user can still
// choose "Add only" for the same preview.
std::unique_ptr<ChangeJob> ManagerWindowModel::BeginAddPackage(bool install) {
    if (state_.busy || !pendingPackage_) return nullptr;
    const PackagePreview& preview = *pendingPackage_;
    // A package without entries installs nothing, so the checks for installs are passed over.
    if (install && !preview.plan.entries.empty()) {
        if (state_.defaultModeShown) {  // no install in default mode, as in the lists
            Tell(WindowMessage::Kind::Information,
                 "Install/remove is disabled while the default airbases or targets are shown. \"Add only\" adds "
                 "the package without installing its entries.",
                 WindowOwner::PackagesDialog);
            return nullptr;
        }
        // A refusal is final and comes before the conflicts, which the user may accept.
        if (preview.InstallRefused()) {
            Tell(WindowMessage::Kind::Error, PackageInstallRefusal(preview), WindowOwner::PackagesDialog);
            return nullptr;
        }
        if (preview.HasConflicts() &&
            !view_.Ask({WindowMessage::Kind::Question, WindowOwner::PackagesDialog, kManagerCaption,
                        PackageConflictQuestion(preview)}))
            return nullptr;
    }
    auto job = std::make_unique<ChangeJob>();
    job->kind_ = ChangeJob::Kind::AddPackage;
    job->paths_ = paths_;
    // Has to come before the reset below: from then on the job alone keeps the preview alive, and
    // `preview` still refers to it for the name in the status.
    job->preview_ = pendingPackage_;
    if (install) job->selection_ = preview.plan.entries;
    pendingPackage_.reset();
    state_.processingShown = true;
    state_.status = "Adding the package " + preview.plan.name + ".....";
    SetBusy(true);
    return job;
}

// The rows are read afresh, and a name that is no longer among them ends without a message.
std::unique_ptr<ChangeJob> ManagerWindowModel::BeginRemovePackage(const std::string& name) {
    if (state_.busy) return nullptr;
    const std::vector<PackageRow> rows = PackageRows(paths_);
    const auto row = std::find_if(rows.begin(), rows.end(), [&name](const PackageRow& r) { return r.name == name; });
    if (row == rows.end()) return nullptr;
    if (row->damaged) {
        Tell(WindowMessage::Kind::Error, row->summary + "\n\nThe package cannot be removed; no file was changed.\n",
             WindowOwner::PackagesDialog);
        return nullptr;
    }
    if (!view_.Ask({WindowMessage::Kind::Question, WindowOwner::PackagesDialog, kManagerCaption,
                    PackageRemoveQuestion(*row)}))
        return nullptr;
    auto job = std::make_unique<ChangeJob>();
    job->kind_ = ChangeJob::Kind::RemovePackage;
    job->paths_ = paths_;
    job->packageName_ = name;
    const std::vector<std::string> changed = ChangedPackageFiles(paths_, name);
    // Asked only when files of the package have changed. A No does not cancel the removal; it goes
    // ahead with force_ off, and FinishPackage names the files that stay.
    job->force_ = !changed.empty() &&
                  view_.Ask({WindowMessage::Kind::Question, WindowOwner::PackagesDialog, kManagerCaption,
                             PackageForceQuestion(name, changed)});
    state_.processingShown = true;
    state_.status = "Removing the package " + name + ".....";
    SetBusy(true);
    return job;
}

// The processing sign goes down first, so that it does not stand beside the messages.
void ManagerWindowModel::FinishPackage(ChangeJob& job) {
    state_.processingShown = false;
    Show();
    if (job.kind_ == ChangeJob::Kind::ReadPackage) {
        // The preview is null when Run did not get as far as making one, and then a fixed text
        // takes the place of the reason.
        if (!job.preview_ || !job.preview_->plan.status.ok()) {
            Tell(WindowMessage::Kind::Error,
                 "The package cannot be added:\n\n" +
                     (job.preview_ ? job.preview_->plan.status.Message() : std::string("it was not read")) + "\n",
                 WindowOwner::PackagesDialog);
        } else {
            // From here on BeginAddPackage has a package to work with, the very plan the user is
            // shown.
            pendingPackage_ = job.preview_;
        }
        // Reading a package changes no game file, so restoring the status line is enough and the
        // lists need no Refresh.
        ShowInstalledCount();
        return;
    }
    const layer::BatchResult& result =
        job.kind_ == ChangeJob::Kind::AddPackage ? job.batch_ : job.removal_.result;
    const std::string name = job.kind_ == ChangeJob::Kind::AddPackage ? job.preview_->plan.name : job.packageName_;
    if (!result.status.ok()) {
        std::string text = "The package " + name + " was not " +
                           (job.kind_ == ChangeJob::Kind::AddPackage ? "added" : "removed") + ":\n\n" +
                           result.status.Message() + "\n";
        for (const layer::Status& refusal : result.refusals) text += "\n" + refusal.Message();
        Tell(WindowMessage::Kind::Error, text + "\nThe game files are as they were.\n", WindowOwner::PackagesDialog);
    } else {
        // Needed only when entries were installed or removed; a package that just brought files
        // leaves the layer alone.
        if (!job.selection_.empty() || !job.removal_.entries.empty()) ClearReadOnly(paths_);
        if (!job.removal_.kept.empty()) {
            std::string text = "The package " + name + " is removed. These files stay:\n\n";
            for (std::string kept : job.removal_.kept) {
                const std::string option = " (--force removes it)";  // the command line's advice
                // The advice is cut off because the window has no such option: "a.txt (--force
                // removes it)" becomes "a.txt". The size test comes first, since the unsigned
                // subtraction would wrap round for a shorter text.
                if (kept.size() > option.size() && kept.compare(kept.size() - option.size(), option.size(), option) == 0)
                    kept.resize(kept.size() - option.size());
                text += "    " + kept + "\n";
            }
            Tell(WindowMessage::Kind::Information, text, WindowOwner::PackagesDialog);
        }
    }
    // Runs after a failure too, so the lists, the undo offer and the sets are taken from the files
    // again.
    Refresh();
}

void ManagerWindowModel::ReadPackageNow(const std::string& source) {
    RunNow(BeginReadPackage(source));
}
void ManagerWindowModel::AddPackageNow(bool install) {
    RunNow(BeginAddPackage(install));
}
void ManagerWindowModel::RemovePackageNow(const std::string& name) {
    RunNow(BeginRemovePackage(name));
}

// A negative row, such as -1 for no current row, or one past the table opens no dialog.
void ManagerWindowModel::OnShowProperties(int currentRow) {
    if (currentRow < 0 || static_cast<std::size_t>(currentRow) >= entries_.Count()) return;
    FillProperties(entries_.Row(static_cast<std::size_t>(currentRow)));
    view_.ShowProperties(properties_);
}

void ManagerWindowModel::FillProperties(const SceneryEntry& entry) {
    // A copy, not a row number: the export and the catalogue file still belong to the entry shown
    // even if a Refresh renumbers the table meanwhile.
    shownEntry_ = entry;
    PropertiesState& p = properties_;
    p.exportEnabled = entry.copyright == kAutogeneratedCopyright;
    p.caption = "Properties of " + entry.title;
    p.catalogueFile = entry.fileName;
    p.title = entry.title;
    p.country = entry.country;
    p.town = entry.town;
    p.name = entry.name;
    p.facility = entry.facility;
    p.theatre = entry.theatre;
    p.latitude = GeneralNumber(entry.latitude);
    p.longitude = GeneralNumber(entry.longitude);
    p.elevation = GeneralNumber(entry.elevationFeet);
    p.heading = GeneralNumber(entry.heading);
    p.id = entry.id;
    p.copyright = entry.copyright;
    p.quickCombatSwitch = entry.quickCombat;
}

// The switch in the dialog goes into a copy, so the exported entry may differ from the one in the
// table, which stays as it was. A failed export gives false and no message here.
bool ManagerWindowModel::OnPropertiesExport() {
    SceneryEntry exported = shownEntry_;
    exported.quickCombat = properties_.quickCombatSwitch;
    if (!ExportSingleEntry(paths_, exported)) return false;
    Tell(WindowMessage::Kind::Information, ExportedMessage(exported.title),
         WindowOwner::PropertiesDialog);
    return true;
}

void ManagerWindowModel::OnPropertiesFileDoubleClicked() {
    view_.OpenInTextEditor(
        layer::platform::ResolvePath(paths_.gameFolder + "Quarvel\\" + shownEntry_.fileName));
}

void ManagerWindowModel::OnHelp() {
    view_.OpenDocument(layer::platform::ResolvePath(paths_.gameFolder + "CFS3Quarvel.pdf"));
}

// The record file is only of use while the window is open, so it is removed on closing, without a
// word if that fails.
void ManagerWindowModel::OnClose() {
    layer::platform::RemoveFileQuietly(recordPath_);
}

}  // namespace quarvel
