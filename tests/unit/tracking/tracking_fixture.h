#pragma once
// A download of 83 bytes planned as seven parts of 10 bytes and one of 13, in a fresh folder,
// with helpers that lay out its tracking set the way an earlier attempt would have left it: the
// bytes of every range in the one data file <target>.part, at the range's offset.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/origin_attribute.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/file_info.h"
#include "tracking/part_file.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane::testing {

constexpr int32_t kRemoteSize = 83;
// The longest part path the engine's records take.
constexpr size_t kLongestPartPath = 512;

inline int32_t PlannedStart(int part) { return 10 * part; }
inline int32_t PlannedEnd(int part) { return part < kPartCount - 1 ? 10 * part + 9 : kRemoteSize - 1; }
inline size_t PlannedLength(int part) {
    return static_cast<size_t>(PlannedEnd(part) - PlannedStart(part) + 1);
}

class TrackingFixture {
public:
    // targetLength 0 puts the target at <folder>/f.bin; otherwise the target path is made exactly
    // that long with nested folders (no single name may pass 255 bytes).
    explicit TrackingFixture(size_t targetLength = 0,
                             std::string url = "http://127.0.0.1/files/f.bin")
        : url(std::move(url)), remote(MakeBytes(kRemoteSize, 7)) {
        folder = dir.Path();
        if (targetLength == 0) {
            target = folder + "/f.bin";
        } else {
            while (targetLength - folder.size() - 1 > 200) {
                folder += "/" + std::string(150, 'd');
                std::filesystem::create_directory(folder);
            }
            target = folder + "/" + std::string(targetLength - folder.size() - 1, 'n');
        }
        // The engine plans parts only for paths its records hold; a longer one stays empty here.
        for (int i = 0; i < kPartCount; ++i) {
            const std::string path = DataPath(i).size() <= kLongestPartPath ? DataPath(i) : std::string();
            parts[i] = PartFile{PlannedStart(i), PlannedEnd(i), path};
        }
    }

    std::string Base() const { return std::filesystem::path(target).filename().string(); }
    std::string InfoPath() const { return FileInfoPath(target); }
    // The range's name (its tracking file is this + ".ini"); an earlier build's data file.
    std::string DataPath(int part) const { return PartDataPath(target, part); }
    std::string SharedPath() const { return DataFilePath(target); }
    std::string LinePath(int part) const { return PartTrackingPath(DataPath(part)); }

    // The record an earlier attempt at this very download wrote.
    FileInfoRecord PlannedInfo() const {
        FileInfoRecord info;
        info.fileSize = kRemoteSize;
        info.sizeMark = kOneDataFileMark;
        info.url = url;
        info.target = target;
        for (int i = 0; i < kPartCount; ++i) info.partPaths[i] = DataPath(i);
        return info;
    }
    // Lengths are taken from the texts; change() may set them afterwards through raw bytes.
    void WriteInfo(const std::function<void(FileInfoRecord&)>& change = {}) {
        FileInfoRecord info = PlannedInfo();
        if (change) change(info);
        WriteFile(InfoPath(), EncodeFileInfo(info));
        MarkOwn(InfoPath());
    }

    // The first `length` bytes of the part's range (past the range when asked to), at the
    // range's offset in the data file.
    void WriteData(int part, size_t length) { WriteAt(PlannedStart(part), RemoteBytes(part, length)); }
    // The same bytes in the range's own data file, as an earlier build kept them.
    void WriteOldData(int part, size_t length) {
        WriteFile(DataPath(part), RemoteBytes(part, length));
        MarkOwn(DataPath(part));
    }
    std::vector<char> RemoteBytes(int part, size_t length) const {
        std::vector<char> bytes(length);
        for (size_t k = 0; k < length; ++k) {
            bytes[k] = remote[(static_cast<size_t>(PlannedStart(part)) + k) % remote.size()];
        }
        return bytes;
    }
    void WriteAt(int64_t offset, const std::vector<char>& bytes) {
        std::vector<char> data = FileExists(SharedPath()) ? ReadFile(SharedPath()) : std::vector<char>();
        if (data.size() < static_cast<size_t>(offset) + bytes.size()) {
            data.resize(static_cast<size_t>(offset) + bytes.size(), '\0');
        }
        std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
        WriteFile(SharedPath(), data);
        MarkOwn(SharedPath());
    }
    void WriteLine(int part, int32_t bytesDone) {
        WriteLine(part, PlannedStart(part), PlannedEnd(part), bytesDone);
    }
    void WriteLine(int part, int32_t startload, int32_t endload, int32_t bytesDone) {
        auto line = FormatTrackingLine(startload, endload, bytesDone);
        WriteFile(LinePath(part), std::string(line.begin(), line.end()));
        MarkOwn(LinePath(part));
    }
    // As the program marks every file it makes for this download.
    void MarkOwn(const std::string& path) const {
        ASSERT_EQ(WriteOriginUrl(path, url), OriginStatus::Recorded) << path;
    }
    void CompletePart(int part) {
        WriteData(part, PlannedLength(part));
        WriteLine(part, static_cast<int32_t>(PlannedLength(part)));
    }
    void CompleteAll() {
        for (int i = 0; i < kPartCount; ++i) CompletePart(i);
    }

    // Names in the target's folder: the file information, the data file when parts are listed,
    // and the tracking file of each listed part, sorted like ListFolder.
    std::vector<std::string> Names(bool info, std::vector<int> parts, bool withTarget = false) const {
        std::vector<std::string> names;
        if (info) names.push_back(Base() + ".main.ini");
        if (!parts.empty()) names.push_back(Base() + ".part");
        for (int i : parts) names.push_back(Base() + std::to_string(i) + ".ini");
        if (withTarget) names.push_back(Base());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Listing() const { return ListFolder(folder); }

    TempDir dir;
    std::string folder;
    std::string target;
    std::string url;
    std::vector<char> remote;
    PartFiles parts;
};

inline std::vector<int> AllParts() { return {0, 1, 2, 3, 4, 5, 6, 7}; }

}  // namespace tolvane::testing
