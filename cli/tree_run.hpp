// `-GX`: `-gX` over files and whole folder trees, on several workers.
//
//   tavrink -GX [-n] [-o folder] [-j workers] [--script] [--] path...
//
// Every regular file under the paths (folders are walked recursively,
// symbolic links are not followed) is converted to X on its own, as
// `-gX file file` would convert it in place, or into the same place under
// the folder given with -o.  -n finds and tells, changing nothing.  One
// line per file on standard output, in path order, then a summary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The target letter of a `-GX` option, or nothing.
std::optional<char> tree_target_of(std::string_view option);

// The whole run from the words after the program name; returns the exit
// status: 0 every file converted or needing nothing, 3 some unknown or not
// sure (and left alone), 2 some failed, 1 for a command line without paths
// or with a bad flag.
int run_tree(const std::vector<std::string>& arguments);
