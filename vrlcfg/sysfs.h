// Reading the kernel's sysfs (or a test's tree laid out the same way): the
// small files, links and folders that the line commands look at.
#pragma once

#include <string>
#include <vector>

namespace vrlcfg {

// A file's first line, empty when it cannot be read.
std::string FirstLine(const std::string& path);
// What a path ends in: the name of a driver a link points to.
std::string LastPart(const std::string& path);
// Where a link points, empty when it is none.
std::string LinkTarget(const std::string& path);
// The names in dir that begin with prefix, in the kernel's order: serio2
// before serio10.
std::vector<std::string> Entries(const std::string& dir, const std::string& prefix);

}  // namespace vrlcfg
