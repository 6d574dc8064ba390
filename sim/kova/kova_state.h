// Mutable state of the stand-in (property writes, action effects, used scripted outcomes), kept in
// <state dir>/kova/state so that every process of a scenario sees it, under <state dir>/kova/lock.
#ifndef SIM_KOVA_STATE_H
#define SIM_KOVA_STATE_H

#include <functional>
#include <map>
#include <string>

namespace kova {

class StateStore {
public:
    using Map = std::map<std::string, std::string>;

    StateStore() = default;
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;
    ~StateStore();

    // dir empty: state lives in this process only. Returns false with a message on failure.
    bool Open(const std::string& dir, std::string& error);
    void Close();

    // The state directory ("" when the state lives in the process).
    const std::string& Dir() const { return dir_; }

    // Current value of a key, as the latest writer of any process left it.
    bool Get(const std::string& key, std::string& value);

    // Applies `change` to the freshest state and stores it, all under the exclusive lock.
    bool Update(const std::function<void(Map&)>& change, std::string& error);

private:
    bool Refresh();                  // rereads the file under the shared lock
    bool LoadLocked();               // reads the file; lock held
    bool WriteLocked(std::string& error);

    std::string dir_;
    int lockFd_ = -1;
    Map map_;
};

}  // namespace kova

#endif
