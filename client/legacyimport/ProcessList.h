#pragma once
// The processes running at one moment, with each one's executable name, the folder
// of its executable and its account; read from the process file system (/proc, or
// a folder laid out like it in tests).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ymo::client::importdorv {

class TProcess {
  public:
    TProcess(std::uint32_t id, std::string name, std::string path, std::string user,
             std::uint32_t uid)
        : FID(id),
          FName(std::move(name)),
          FPath(std::move(path)),
          FUser(std::move(user)),
          FUid(uid) {}
    std::uint32_t ID() const { return FID; }
    const std::string& Name() const { return FName; }
    const std::string& Path() const { return FPath; }  // empty when unreadable
    const std::string& User() const { return FUser; }  // empty when unreadable
    const std::string& Domain() const { return FDomain; }
    std::uint32_t Uid() const { return FUid; }
    std::string Fullname() const { return FPath.empty() ? FName : FPath + "/" + FName; }

  private:
    std::uint32_t FID;
    std::string FName, FPath, FUser, FDomain;
    std::uint32_t FUid;
};

class TProcesses {
  public:
    explicit TProcesses(std::filesystem::path procRoot = "/proc");
    // Clears the list and reads every process; a process that vanishes or cannot be
    // read is listed with what could be read, or left out, never an error.
    void ReadSystem();
    // The index of the process with that ID, added when it is not listed yet.
    int Add(std::uint32_t id);
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TProcess& Items(int i) const { return items_.at(i); }
    int IndexOf(std::uint32_t id) const;
    // The first process of that executable name (compared without regard to case),
    // one of the current user's own processes before those of other accounts.
    const TProcess* Find(const std::string& name) const;
    const TProcess* Find(std::uint32_t id) const;

  private:
    std::filesystem::path root_;
    std::vector<TProcess> items_;
};

}  // namespace ymo::client::importdorv
