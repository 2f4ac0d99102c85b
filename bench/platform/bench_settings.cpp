// Settings store benchmarks: what reading the MIDI map costs when the store file is large, up to the size
// cap.
//
// An instance reads the whole MIDI key at construction and looks up its 48 values in it. The files here are
// the shapes that grow: one key with a great many value lines (hand edits, generated files), and a great many
// keys. Sizes: 40,000 value lines (about 1 MB) and just under the 4 MB cap.
#include "platform/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace ferrox;

constexpr size_t kCapBytes = 4 * 1024 * 1024;

enum Shape { kManyValues = 0, kManyKeys = 1 };

// A registry-export file of about `bytes` bytes in the given shape; the 48 real values come last, so that
// every one of them is a late line.
std::string makeSettingsText(Shape shape, size_t bytes) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    const std::string tail = [] {
        std::string t;
        char line[64];
        for (int p = 0; p < 48; ++p) {
            std::snprintf(line, sizeof line, "\"param%03d\"=dword:%08x\n", p, 20 + p);
            t += line;
        }
        return t;
    }();
    char line[96];
    if (shape == kManyValues) text += "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n";
    const size_t budget = bytes - tail.size() - 64;
    for (unsigned i = 0; text.size() < budget; ++i) {
        if (shape == kManyValues)
            std::snprintf(line, sizeof line, "\"extra%07u\"=dword:%08x\n", i, i);
        else
            std::snprintf(line, sizeof line, "[SOFTWARE\\Vesk-sonics\\Other\\K%07u]\n\"v\"=dword:%08x\n", i,
                          i);
        text += line;
    }
    if (shape == kManyKeys) text += "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n";
    return text + tail;
}

// Bytes of the file for a benchmark argument: 0 means 40,000 value lines, 1 just under the cap.
size_t bytesFor(int64_t size) {
    return size == 0 ? 40000 * 26 : kCapBytes - 1024;
}

// The construction path of one instance: read the key from the file and find the 48 values in it.
void BM_LoadMidiMapFromFile(benchmark::State& state) {
    const Shape shape = static_cast<Shape>(state.range(0));
    const std::string text = makeSettingsText(shape, bytesFor(state.range(1)));
    char path[] = "/tmp/ferrox-bench-settings-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    FileSettingsStore store(path, {});
    for (auto _ : state) {
        std::vector<SettingValue> values;
        if (!store.readKey(kMidiSettingsKey, values)) state.SkipWithError("key not read");
        int found = 0;
        for (int p = 0; p < 48; ++p) {
            char name[16];
            std::snprintf(name, sizeof name, "param%03d", p);
            found += SettingsStore::findValue(values, name) != nullptr;
        }
        if (found != 48) state.SkipWithError("values missing");
        benchmark::DoNotOptimize(values.data());
    }
    ::unlink(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadMidiMapFromFile)
    ->ArgNames({"shape", "size"})
    ->Args({kManyValues, 0})
    ->Args({kManyValues, 1})
    ->Args({kManyKeys, 0})
    ->Args({kManyKeys, 1})
    ->Unit(benchmark::kMillisecond);

// A write into a large file re-reads and merges it under the lock; the merge is the part that could grow.
void BM_MergeIntoLargeDocument(benchmark::State& state) {
    const std::string text = makeSettingsText(static_cast<Shape>(state.range(0)), bytesFor(state.range(1)));
    std::vector<SettingValue> values;
    for (int p = 0; p < 48; ++p) {
        char name[16];
        std::snprintf(name, sizeof name, "param%03d", p);
        values.push_back(SettingValue::makeDword(name, static_cast<std::uint32_t>(p)));
    }
    for (auto _ : state) {
        SettingsDocument doc;
        doc.parse(text);
        doc.merge(kMidiSettingsKey, values);
        benchmark::DoNotOptimize(doc.serialize().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MergeIntoLargeDocument)
    ->ArgNames({"shape", "size"})
    ->Args({kManyValues, 1})
    ->Args({kManyKeys, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
