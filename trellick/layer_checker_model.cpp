/*
 * Turns button clicks into scans and scan results into one state record that a view draws whole.
 * BeginCheck empties the lists and copies the folder and the lowering into a job, Run fills the
 * job's result without touching the model, and FinishCheck turns that result into lists, status
 * text and button states. Delete and Rename work on the paths left by the last finished check,
 * then hand back a new job. The mutex guards just the latest progress and its waiting flag, so the
 * result may be read only after Run has returned.
 */
#include "trellick/layer_checker_model.h"

#include <utility>

#include "trellick/layer_scan.h"

namespace checker {

// An empty lowering is replaced here, so the copy each job takes can be called without a test. The
// view is held by reference and must outlive the model.
LayerCheckerModel::LayerCheckerModel(LayerCheckerView& view, std::filesystem::path folder,
                                     NameLowering lowering)
    : view_(view),
      folder_(std::move(folder)),
      lowering_(lowering ? std::move(lowering) : NameLowering(AsciiLowered)) {}

bool LayerCheckerModel::OnFirstShow() {
    if (MarkerPresent(folder_)) return true;
    view_.Ask(
        {CheckerMessage::Icon::Error, CheckerMessage::Buttons::Ok, kCaption, kLocationMessage});
    view_.CloseSoon();
    return false;
}

std::string CheckingText(const ScanProgress& progress) {
    return "Checking... " + std::to_string(progress.files) + " files in " +
           std::to_string(progress.folders) + " folders";
}

void CheckJob::Run(const std::function<void()>& tell) {
    result_ = Scan(folder_, lowering_, [this, &tell](const ScanProgress& progress) {
        if (cancel_) return false;
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            latest_ = progress;
            // Progress is merged, not queued: if three reports come before TakeProgress, the first
            // calls tell and the other two only replace latest_, so the third is what gets shown.
            first = !waiting_;
            waiting_ = true;
        }
        // Called after the lock is released, since a tell that calls TakeProgress directly would
        // otherwise lock the same mutex twice.
        if (first && tell) tell();
        return !cancel_.load();
    });
}

ScanProgress CheckJob::TakeProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = false;
    return latest_;
}

std::unique_ptr<CheckJob> LayerCheckerModel::BeginCheck() {
    state_.found.clear();
    state_.problems.clear();
    problems_.clear();
    auto job = std::make_unique<CheckJob>();
    job->folder_ = folder_;
    job->lowering_ = lowering_;
    // Saved before the lines below overwrite them. One flag is enough for both buttons, as
    // FinishCheck gives Delete the same value as Rename.
    statusBeforeCheck_ = state_.problemStatus;
    renameBeforeCheck_ = state_.renameEnabled;
    state_.problemStatus = CheckingText({});
    state_.checking = true;
    state_.checkCaption = kCancelCaption;
    state_.deleteEnabled = state_.renameEnabled = false;
    view_.Show(state_);
    return job;
}

void LayerCheckerModel::ShowProgress(CheckJob& job) {
    // A progress delivered after FinishCheck must not replace the final status.
    if (!state_.checking) return;
    state_.problemStatus = CheckingText(job.TakeProgress());
    view_.Show(state_);
}

void LayerCheckerModel::FinishCheck(CheckJob& job) {
    state_.checking = false;
    state_.checkCaption = kCheckCaption;
    const ScanResult& result = job.result_;
    if (result.cancelled) {
        state_.problemStatus = kCheckCancelled;
        view_.Show(state_);
        return;
    }
    if (!result.ok) {
        // Lists stay empty; status and buttons keep their state.
        state_.problemStatus = statusBeforeCheck_;
        state_.renameEnabled = renameBeforeCheck_;
        state_.deleteEnabled = state_.renameEnabled;
        view_.Show(state_);
        view_.Ask(
            {CheckerMessage::Icon::Error, CheckerMessage::Buttons::Ok, kCaption, result.error});
        return;
    }
    for (const FoundFile& f : result.found) state_.found.push_back(f.line);
    state_.problemStatus = kNoProblems;
    state_.renameEnabled = false;
    state_.deleteEnabled = state_.renameEnabled;
    if (result.Duplicated()) {
        state_.problemStatus = kDuplicated;
        // Line and path are added together, so row i of the lower list is problems_[i].
        for (const FoundFile* f : result.Problems()) {
            state_.problems.push_back(f->line);
            problems_.push_back(f->path);
        }
        state_.renameEnabled = true;
        state_.deleteEnabled = state_.renameEnabled;
    }
    view_.Show(state_);
}

void LayerCheckerModel::RunNow(std::unique_ptr<CheckJob> job) {
    if (!job) return;
    job->Run();
    FinishCheck(*job);
}

void LayerCheckerModel::OnCheckClicked() { RunNow(BeginCheck()); }

bool LayerCheckerModel::Confirm(const char* question) {
    return view_.Ask(
        {CheckerMessage::Icon::Warning, CheckerMessage::Buttons::OkCancel, kCaption, question});
}

std::unique_ptr<CheckJob> LayerCheckerModel::BeginDelete() {
    if (!state_.deleteEnabled || !Confirm(kDeleteQuestion)) return nullptr;
    // Must run before BeginCheck, which clears problems_.
    for (const auto& path : problems_) DeleteProblemFile(path);  // failures show up again
    return BeginCheck();
}

std::unique_ptr<CheckJob> LayerCheckerModel::BeginRename() {
    if (!state_.renameEnabled || !Confirm(kRenameQuestion)) return nullptr;
    for (const auto& path : problems_) MoveAside(path);  // failures show up again
    return BeginCheck();
}

void LayerCheckerModel::OnDeleteClicked() { RunNow(BeginDelete()); }

void LayerCheckerModel::OnRenameClicked() { RunNow(BeginRename()); }

}  // namespace checker
