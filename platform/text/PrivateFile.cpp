#include "platform/text/PrivateFile.h"

#include <sys/stat.h>

#include <cstdio>

namespace ymo::text {

std::optional<std::string> openToOthers(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 0077) == 0)
        return std::nullopt;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(buf);
}

}  // namespace ymo::text
