#pragma once
// A file's whole content written and on the disk before the call returns, one implementation
// per platform (durable_file_linux.cpp, durable_file_windows.cpp): what a save through a new file
// renamed over the old one writes first, so that a crash after the rename never leaves an empty
// or torn file.
#include <filesystem>
#include <string>
#include <string_view>

namespace serial {

// Creates or truncates the file and writes the text whole: "" or the system's reason (a full
// disk, a short write, a file that cannot be made).
std::string WriteDurably(const std::filesystem::path& file, std::string_view text);
// Puts a rename in the folder of the file on the disk (nothing to do on Windows, whose rename is
// made through the file system's journal).
void SyncFolderOf(const std::filesystem::path& file);

}  // namespace serial
