// Output helpers: JSON text, file names for messages, and the progress line
// that long work shows on a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "command_line/cli.h"

namespace cli {

// A JSON string literal. Game texts are bytes: valid UTF-8 passes unchanged,
// any other byte is taken as Latin-1 (as the window shows catalogue texts).
std::string JsonString(std::string_view bytes);

// Builds one JSON value: objects and arrays with the commas put in.
class Json {
public:
    Json& BeginObject();
    Json& EndObject();
    Json& BeginArray();
    Json& EndArray();
    Json& Key(std::string_view key);
    Json& String(std::string_view value);
    Json& Number(double value);
    // A number with at most `decimals` decimals, trailing zeros dropped.
    Json& Number(double value, int decimals);
    Json& Integer(long long value);
    Json& Bool(bool value);
    Json& Field(std::string_view key, std::string_view value) { return Key(key).String(value); }
    Json& Field(std::string_view key, const char* value) { return Key(key).String(value); }
    Json& Field(std::string_view key, bool value) { return Key(key).Bool(value); }
    Json& Field(std::string_view key, int value) { return Key(key).Integer(value); }
    Json& Field(std::string_view key, std::size_t value) {
        return Key(key).Integer(static_cast<long long>(value));
    }
    Json& Field(std::string_view key, double value) { return Key(key).Number(value); }
    const std::string& Text() const { return text_; }

private:
    void Separate();
    std::string text_;
    bool needComma_ = false;
};

// A path as messages show it: the file's real name where it exists.
std::string ShowPath(const std::string& gamePath);

// Shows "<label> ... 3 s" on the error stream while work runs, once it has
// taken longer than a moment, and only when that stream is a terminal. The
// line is cleared when the ticker ends, before anything else is printed.
class Ticker {
public:
    Ticker(Console& console, std::string label);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;
    // What the work is doing now, shown from the next tick on.
    void SetLabel(std::string label);

private:
    void Loop();
    Console& console_;
    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;
    std::thread thread_;
};

}  // namespace cli
