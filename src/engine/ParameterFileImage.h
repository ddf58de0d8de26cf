#pragma once
// The bytes of a parameter file and the trait lines already read from them,
// for a batch of records set up from one file: the stage and parameter lines
// of each trait are read once per column instead of once per record. A record
// set up from the image gets what a fresh read of the same bytes gives; lines
// whose reading failed are not kept, so they fail again in the same way.
// Records may be set up from one image on several threads at once.

#include "AnalyseDataSet.h"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <tuple>

namespace vetra {

class ParameterFileImage
{
public:
    explicit ParameterFileImage(std::string text) : Bytes(std::move(text)) {}

    // The file at path read once for a batch; null when it cannot be read,
    // which leaves the set-up to name it as it always does.
    static std::unique_ptr<ParameterFileImage> Read(const std::string& path);
    // Appends the bytes of the file at path to bytes; false when it cannot be
    // opened or read.
    static bool ReadBytes(const std::string& path, std::string& bytes);

    const std::string& Text() const { return Bytes; }

    // The lines of one trait read from one reading position.
    struct TraitLines {
        int Stages = 0;
        std::array<int, 10> PhaseOf{}; // by stage score 1..9
        TTAParameterArray ParA{};
        TTAParameterArray ParB{};
        TTAParameterArray ParC{};
        TTAParameterArray ParD{};
        TTAParameterArray ParE{};
        std::size_t End = 0; // the reading position after the lines
    };

    // scored: the stage line and the column's parameters were read; else the
    // trait's lines were only skipped.
    const TraitLines* Find(std::size_t position, int column, bool scored) const
    {
        const std::shared_lock lock(Lock);
        const auto it = Traits.find({position, column, scored});
        return it == Traits.end() ? nullptr : &it->second;
    }
    // The same bytes give the same lines: lines kept first stay, so that what
    // Find gave another thread is never changed.
    void Keep(std::size_t position, int column, bool scored, const TraitLines& lines)
    {
        const std::unique_lock lock(Lock);
        Traits.try_emplace({position, column, scored}, lines);
    }

private:
    std::string Bytes;
    mutable std::shared_mutex Lock;
    std::map<std::tuple<std::size_t, int, bool>, TraitLines> Traits;
};

} // namespace vetra
