#include "trellick/layer_checker_model.h"

#include <utility>

#include "trellick/layer_scan.h"

namespace checker {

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

void LayerCheckerModel::OnCheckClicked() {
    state_.found.clear();
    state_.problems.clear();
    problems_.clear();
    const ScanResult result = Scan(folder_, lowering_);
    if (!result.ok) {
        // Lists stay empty; status and buttons keep their state.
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
        for (const FoundFile* f : result.Problems()) {
            state_.problems.push_back(f->line);
            problems_.push_back(f->path);
        }
        state_.renameEnabled = true;
        state_.deleteEnabled = state_.renameEnabled;
    }
    view_.Show(state_);
}

bool LayerCheckerModel::Confirm(const char* question) {
    return view_.Ask(
        {CheckerMessage::Icon::Warning, CheckerMessage::Buttons::OkCancel, kCaption, question});
}

void LayerCheckerModel::OnDeleteClicked() {
    if (!Confirm(kDeleteQuestion)) return;
    for (const auto& path : problems_) DeleteProblemFile(path);  // failures show up again
    OnCheckClicked();
}

void LayerCheckerModel::OnRenameClicked() {
    if (!Confirm(kRenameQuestion)) return;
    for (const auto& path : problems_) MoveAside(path);  // failures show up again
    OnCheckClicked();
}

}  // namespace checker
