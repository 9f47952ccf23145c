// The small native prompt that asks for a set's name: it shows its question
// and the initial text, and gives back what was typed on OK, nothing on
// Cancel or on its close box. Driven from a timer of the test's thread, which
// the prompt's own message loop runs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "win32/controls.h"

namespace {

// What the timer does with the prompt once it shows.
std::function<void(HWND prompt)> g_answer;
std::wstring g_seenQuestion, g_seenInitial;

void CALLBACK Answer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND prompt = FindWindowW(L"LayerAskText", nullptr);
    if (!prompt || !IsWindowVisible(prompt)) return;
    KillTimer(nullptr, id);
    HWND question = FindWindowExW(prompt, nullptr, L"STATIC", nullptr);
    HWND field = FindWindowExW(prompt, nullptr, L"EDIT", nullptr);
    g_seenQuestion = question ? winui::TextOf(question) : L"";
    g_seenInitial = field ? winui::TextOf(field) : L"";
    g_answer(prompt);
}

std::optional<std::wstring> Ask(std::function<void(HWND)> answer) {
    g_answer = std::move(answer);
    g_seenQuestion.clear();
    g_seenInitial.clear();
    SetTimer(nullptr, 0, 1, Answer);
    return winui::AskTextDialog(nullptr, L"Save set", L"Name of the set:", L"Home");
}

void Press(HWND prompt, const wchar_t* caption) {
    HWND button = FindWindowExW(prompt, nullptr, L"BUTTON", caption);
    ASSERT_NE(button, nullptr);
    SendMessageW(button, BM_CLICK, 0, 0);
}

TEST(TextPrompt, OkGivesTheTextTypedCancelAndTheCloseBoxGiveNothing) {
    winui::InitControls(GetModuleHandleW(nullptr));
    const auto typed = Ask([](HWND prompt) {
        SetWindowTextW(FindWindowExW(prompt, nullptr, L"EDIT", nullptr), L"Summer 1944");
        Press(prompt, L"OK");
    });
    EXPECT_EQ(g_seenQuestion, L"Name of the set:");
    EXPECT_EQ(g_seenInitial, L"Home");
    EXPECT_EQ(typed, std::optional<std::wstring>(L"Summer 1944"));

    EXPECT_EQ(Ask([](HWND prompt) { Press(prompt, L"OK"); }), std::optional<std::wstring>(L"Home"));
    EXPECT_EQ(Ask([](HWND prompt) { Press(prompt, L"Cancel"); }), std::nullopt);
    EXPECT_EQ(Ask([](HWND prompt) { PostMessageW(prompt, WM_CLOSE, 0, 0); }), std::nullopt);
    // The prompt is gone after each answer.
    EXPECT_EQ(FindWindowW(L"LayerAskText", nullptr), nullptr);
}

}  // namespace
