// A folder that nobody may write to for the life of the object, root included: an immutable
// folder for root, owner read and execute only for anyone else.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ombrio_test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder) : folder_(folder), root_(::geteuid() == 0)
    {
        namespace fs = std::filesystem;
        if (root_) {
            locked_ = std::system(("chattr +i '" + folder_ + "' 2>/dev/null").c_str()) == 0;
        } else {
            std::error_code ec;
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, ec);
            locked_ = !ec;
        }
    }
    ~ReadOnlyFolder() { Unlock(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False where the file system cannot make the folder read-only (chattr unsupported).
    bool locked() const { return locked_; }

    void Unlock()
    {
        if (!locked_) return;
        locked_ = false;
        if (root_) {
            (void)std::system(("chattr -i '" + folder_ + "'").c_str());
        } else {
            std::error_code ec;
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
        }
    }

private:
    std::string folder_;
    bool root_;
    bool locked_ = false;
};

} // namespace ombrio_test
