// Whole-file reads and writes for the client's small files (settings,
// window state, the autostart entry): a bounded read that refuses anything
// but a regular file, and an atomic replace that leaves the old or the new
// contents whole, never a torn file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

// The contents of `file` when it is a regular file (or a link to one) of at
// most `max_bytes`; nothing when it is missing, unreadable, something else
// (a folder, a FIFO: never blocks on one) or larger.
std::optional<std::string> read_file_bounded(const std::filesystem::path& file,
                                             std::size_t max_bytes);

// Replaces `file` with `contents`: a temporary file in the same folder,
// flushed to disk, renamed over the old one, the folder synced. Creates the
// folder if needed. A symbolic link keeps being one: its target is replaced
// when it is a regular file, or a missing file in a folder that exists.
// Anything else in the file's place (a device, a FIFO, a socket, a folder,
// a link that loops) is left untouched and the replace fails; the first such
// refusal for a path is written to the log.
bool replace_file_atomically(const std::filesystem::path& file, std::string_view contents);

// The file a replace of `file` would write: its link target when that is a
// regular file or a missing file in an existing folder, `file` itself when
// it is no link and is a regular file or missing; nothing otherwise.
std::optional<std::filesystem::path> replaceable_file(const std::filesystem::path& file);

// Removes the temporary files that replaces of `file` leave behind when the
// process dies between creating and renaming them, in the file's folder and
// in its link target's. Call it only while no replace of `file` can be
// running (the single-instance guard held). Returns how many it removed.
int remove_leftover_temporaries(const std::filesystem::path& file);

// Follows symbolic links to the file they name (relative links from the
// link's folder). A chain that loops or goes too deep stays where it stopped.
std::filesystem::path link_target(std::filesystem::path file);

// Removes `file`; false with the reason when it could not (it was not there,
// say).
bool remove_file(const std::filesystem::path& file, std::string* reason = nullptr);

}  // namespace orvalis
