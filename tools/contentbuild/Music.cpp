// The asset project lists the music tracks by the file names their scores render to; the
// scores themselves are rendered by musicbuild.
#include "tools/contentbuild/Content.h"

#include <fstream>
#include <sstream>

#include "tools/common/ByteOrderMark.h"

namespace contentbuild {

bool ReadMusicName(const std::string& path, std::string& name, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    SkipByteOrderMark(in);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("name ", 0) != 0) continue;
        name = line.substr(5);
        // A plain file name inside the sound folder.
        bool plain = name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0 && name.find("..") == std::string::npos &&
                     name.front() != ' ' && name.back() != ' ';
        for (unsigned char c : name) plain = plain && c >= 0x20 && c < 0x7F && c != '/' && c != '\\' && c != ':';
        if (!plain) {
            error = path + ": '" + name + "' is no plain .ogg file name";
            return false;
        }
        return true;
    }
    error = path + ": no name line";
    return false;
}

} // namespace contentbuild
