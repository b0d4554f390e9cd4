// A scan without windows: the model records, and the messages are collected
// from whichever thread shows them.
#pragma once

#include <mutex>
#include <vector>

#include "core/stores.h"
#include "platform/program_state.h"
#include "scan/scan_model.h"
#include "scan/scan_run.h"

class HeadlessScan {
    // First, so that they outlive the run and its workers.
    std::mutex lock_;
    std::vector<Text> messages_;

public:
    ProgramState state;
    Stores stores;
    ScanModel view{{}, [this](const Text& text, const Text&) {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(text);
    }};
    ScanRun run{state, stores, view};

    std::vector<Text> Messages()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }
};
