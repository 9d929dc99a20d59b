/*
 * Stands in for the window and the settings store in language tests, keeping what was set in
 * public members. The view holds only the latest caption and item, while the store also counts its
 * writes.
 */
#pragma once
// A LanguageView that remembers what was set.
#include <map>
#include <string>

#include "lang/LanguageView.h"
#include "platform/Settings.h"

namespace qv::test {

class RecordingLanguageView : public LanguageView {
public:
    std::string windowCaption;
    // -1 until an item is selected; real items start at 0.
    int languageItem = -1;

    void setWindowCaption(const std::string& text) override { windowCaption = text; }
    void selectLanguageItem(int item) override { languageItem = item; }
};

class MemorySettings : public SettingsStore {
public:
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;
    std::string systemCode = "0409";
    bool writable = true;
    int writes = 0;

    std::optional<std::string> readUserValue(std::string_view name) override {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool writeUserValue(std::string_view name, std::string_view value) override {
        // Counted before the writable check, so refused writes are included.
        ++writes;
        if (!writable) return false;
        values[std::string(name)] = std::string(value);
        return true;
    }
    std::string systemLanguageCode() override { return systemCode; }
};

}  // namespace qv::test
