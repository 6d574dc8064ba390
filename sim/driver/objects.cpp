// Object commands of the simulated SLI-4 adapters, decoded from the block at these offsets:
// opcode 24, response status 28 and additional status 29, request words 40 and 44 (answers there
// too), object name 48 (104 bytes), host-buffer count 152 and descriptors from 156; the data travel
// in the host buffer after the block.
//
// Adapter state keys: "object.change_status" (change status of a completed "/prg" write, default 2:
// active after an adapter reset), "pending.fw_version" (firmware on flash until the reset applies it).
#include "objects.h"

#include "adapter_state.h"
#include "controller_link.h"
#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr size_t kStatusByte = 28;
constexpr size_t kAdditional = 29;
constexpr size_t kWord40 = 40;
constexpr size_t kWord44 = 44;
constexpr size_t kName = 48;
constexpr size_t kNameField = 104;
// One list entry as readObjectList lays it out: the name, zero-padded to 160 bytes.
constexpr size_t kEntry = 160;
constexpr size_t kGrpVersion = 12;  // version text of a ".grp" header
constexpr size_t kGrpHeader = 140;
// Bit 31 is used in both directions: a writer sets it in request word 40 on the last piece, and
// readObject returns it in word 44 when the end is reached.
constexpr uint32_t kEof = 1u << 31;
// Looked at only together with kEof; on an earlier piece it has no effect beyond the note.
constexpr uint32_t kNoCommit = 1u << 30;

// The length is bounded by the field because a name that fills all 104 bytes has no terminating
// zero.
std::string objectName(const uint8_t* block) {
    const char* p = reinterpret_cast<const char*>(block + kName);
    return std::string(p, strnlen(p, kNameField));
}

// Object names hold '/': stored as hexadecimal file names.
std::string encode(const std::string& name) {
    // "/prg" becomes the digits of the bytes 2F 70 72 67. With no separator and no '.' in the
    // result, decode can read it in pairs and a dot can mark staging files.
    return sim::hexBytes(reinterpret_cast<const uint8_t*>(name.data()), name.size(), "");
}

// Inverse of encode, two digits per character. std::stoi throws on text that is not hexadecimal,
// so the objects directory must hold nothing but encoded names and names with a dot.
std::string decode(const std::string& file) {
    std::string out;
    for (size_t i = 0; i + 1 < file.size(); i += 2) out += static_cast<char>(std::stoi(file.substr(i, 2), nullptr, 16));
    return out;
}

// Called by each command that needs a path, so the directory appears on first use; later the mkdir
// just finds it there. Only the last level is made: the adapter's directory must exist already.
std::string objectsDir(const SliConfigCommand& s) {
    std::string dir = sim::adapterDir(s.mb.state, s.mb.adapter.name) + "/objects";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// Reports an error in the response header inside the block and leaves the mailbox status alone. It
// does not end the command, so callers return right after it.
void fail(SliConfigCommand& s, uint8_t status, uint8_t additional) {
    s.mb.rep[kStatusByte] = status;
    s.mb.rep[kAdditional] = additional;
    s.mb.note("rsp_status=" + hexNum(status) + " rsp_additional=" + hexNum(additional));
}

// Size of a stored object; -1 when there is none.
long objectSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

// Serves committed objects only: a write still in progress lives under another file name and is
// not visible here.
void readObject(SliConfigCommand& s) {
    const std::string name = objectName(s.mb.req);
    const std::string path = objectsDir(s) + "/" + encode(name);
    const uint32_t desired = get32(s.mb.req + kWord40) & 0x00FFFFFF;
    const uint32_t offset = get32(s.mb.req + kWord44);
    s.mb.note("object=" + name + " offset=" + hexNum(offset) + " length=" + std::to_string(desired));
    const long size = objectSize(path);
    if (size < 0) {
        fail(s, 1, 0xA0);  // no such object
        return;
    }
    // With no host buffer there is nowhere to put data, so word 40 carries the whole object size
    // instead of a byte count.
    if (s.buffers.empty()) {  // the size query
        put32(s.mb.rep + kWord40, static_cast<uint32_t>(size));
        put32(s.mb.rep + kWord44, 0);
        return;
    }
    std::vector<uint8_t>& data = s.buffers[0];
    // Limits the read to what is left: size 1000, offset 900 and a wish for 256 bytes give 100.
    // Checking the offset first keeps the unsigned subtraction from wrapping when it lies past the
    // end; such a read yields 0 bytes.
    uint32_t n = offset < static_cast<uint64_t>(size) ? std::min<uint32_t>(desired, static_cast<uint32_t>(size) - offset) : 0;
    n = std::min<uint32_t>(n, static_cast<uint32_t>(data.size()));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open is folded into got = -1, so the one check below covers both open and read
    // errors.
    ssize_t got = fd >= 0 ? ::pread(fd, data.data(), n, offset) : -1;
    if (fd >= 0) ::close(fd);
    if (got < 0) {
        fail(s, 1, 0);
        return;
    }
    put32(s.mb.rep + kWord40, static_cast<uint32_t>(got));
    // Based on the bytes really read: 900 + 100 reaches 1000 and sets the flag. A read starting at
    // or beyond the end also gets it, with a count of 0, so a caller looping until end of file
    // stops.
    put32(s.mb.rep + kWord44, offset + static_cast<uint32_t>(got) >= static_cast<uint64_t>(size) ? kEof : 0);
}

// Pieces collect in a ".part" file and reach the object's real name only by the rename after the
// last piece. Until then readers keep getting the previous object.
void writeObject(SliConfigCommand& s) {
    const std::string name = objectName(s.mb.req);
    const uint32_t word = get32(s.mb.req + kWord40);
    const uint32_t length = word & 0x00FFFFFF;
    const bool eof = (word & kEof) != 0, noCommit = (word & kNoCommit) != 0;
    const uint32_t offset = get32(s.mb.req + kWord44);
    s.mb.note("object=" + name + " offset=" + hexNum(offset) + " length=" + std::to_string(length) +
              (eof ? " eof=1" : "") + (noCommit ? " nocommit=1" : ""));
    // The length comes from the request, not from the buffer, so it must be checked before pwrite
    // reads that many bytes from memory.
    if (s.buffers.empty() || length > s.buffers[0].size()) {
        fail(s, 1, 0);
        return;
    }
    const std::string path = objectsDir(s) + "/" + encode(name);
    // The dot keeps the staging file out of readObjectList, which skips such names.
    const std::string part = path + ".part";
    // A write at offset 0 starts the object afresh; any other offset continues it.
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (offset == 0 ? O_TRUNC : 0), 0644);
    // The offset must equal the bytes staged so far: after a first piece of 4096 bytes only offset
    // 4096 is accepted, so gaps and repeats are refused. At offset 0 the truncation has just made
    // the size 0.
    if (fd < 0 || objectSize(part) != static_cast<long>(offset)) {
        if (fd >= 0) ::close(fd);
        fail(s, 1, 0);  // out of sequence
        return;
    }
    ssize_t put = ::pwrite(fd, s.buffers[0].data(), length, offset);
    ::close(fd);
    if (put != static_cast<ssize_t>(length)) {
        fail(s, 1, 0);
        return;
    }
    put32(s.mb.rep + kWord40, length);
    put32(s.mb.rep + kWord44, 0);
    // For a middle piece the answer is already complete; the staging file stays for the next
    // command.
    if (!eof) return;
    // The whole transfer was checked for sequence, but the staged bytes are dropped and any
    // earlier object stays as it was.
    if (noCommit) {
        ::unlink(part.c_str());
        return;
    }
    ::rename(part.c_str(), path.c_str());
    // Stays 0 for objects other than "/prg", which need no reset to take effect.
    uint8_t change = 0;
    if (name == "/prg") {
        std::string bytes;
        sim::readFile(path, bytes);
        std::string version;
        if (bytes.size() >= kGrpHeader) {
            const char* v = bytes.data() + kGrpVersion;
            // The text may take up the rest of the header, bytes 12 to 139, without a terminator,
            // hence the bound of 128. An image shorter than the header leaves the version empty.
            version.assign(v, strnlen(v, kGrpHeader - kGrpVersion));
        }
        s.mb.st().set("pending.fw_version", version);
        s.mb.dirty = true;
        // A converged controller's flash is one: every function reports what was written.
        sim::ControllerLink link;
        if (link.openByAdapter(s.mb.state, s.mb.server, s.mb.adapter)) link.setProperty("FirmwareVersionOnFlash", version);
        change = static_cast<uint8_t>(s.mb.st().getNum("object.change_status", 2));
        s.mb.note("version=" + version + " change_status=" + std::to_string(change));
    }
    // Only the first byte of word 44 is set; the other three are still zero from the put32 above.
    s.mb.rep[kWord44] = change;
}

// The requested directory is matched as a plain name prefix, without regard to '/' boundaries.
void readObjectList(SliConfigCommand& s) {
    const std::string dirName = objectName(s.mb.req);
    // Word 40 holds two half-words here: the number of entries wanted, then the index of the first
    // one.
    const uint16_t wanted = get16(s.mb.req + kWord40), index = get16(s.mb.req + kWord40 + 2);
    std::vector<std::string> names;
    const std::string dir = objectsDir(s);
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string file = e->d_name;
            if (file == "." || file == ".." || file.find('.') != std::string::npos) continue;
            std::string name = decode(file);
            if (name.rfind(dirName, 0) == 0) names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir promises no order. Sorting makes an index mean the same entry from one call to the
    // next, so a caller can page through the list.
    std::sort(names.begin(), names.end());
    s.mb.note("directory=" + dirName + " wanted=" + std::to_string(wanted) + " index=" + std::to_string(index));
    // The count form: the answer is the number of matching names, not of entries delivered.
    if (wanted == 0 || s.buffers.empty()) {
        put16(s.mb.rep + kWord40, static_cast<uint16_t>(names.size()));
        return;
    }
    uint16_t n = 0;
    std::vector<uint8_t>& out = s.buffers[0];
    // Stops at the end of the list, at the wanted count or when another whole entry would not fit:
    // a 4096-byte buffer takes 25 entries, since 26 would need 4160 bytes.
    for (size_t i = index; i < names.size() && n < wanted && (n + 1u) * kEntry <= out.size(); ++i, ++n) {
        uint8_t* entry = out.data() + n * kEntry;
        std::memset(entry, 0, kEntry);
        // Copying at most 159 bytes into the cleared entry keeps a terminating zero.
        std::memcpy(entry, names[i].data(), std::min(names[i].size(), kEntry - 1));
    }
    put16(s.mb.rep + kWord40, n);
}

void deleteObject(SliConfigCommand& s) {
    const std::string name = objectName(s.mb.req);
    s.mb.note("object=" + name);
    const std::string path = objectsDir(s) + "/" + encode(name);
    // Removes the committed file only; a staged ".part" of the same name is left alone.
    if (::unlink(path.c_str()) != 0) fail(s, 1, 0xA0);
}

void getFwVersion(SliConfigCommand& s) {
    std::string active = s.mb.st().get("fw_version", s.mb.adapter.fwVersion);
    // With no firmware waiting for a reset, flash and active are the same version.
    std::string flash = s.mb.st().get("pending.fw_version", active);
    // A converged controller answers with its own versions, whichever function asks.
    sim::ControllerLink link;
    if (link.openByAdapter(s.mb.state, s.mb.server, s.mb.adapter)) {
        const std::string running = link.property("ActiveFirmwareVersion");
        const std::string onFlash = link.property("FirmwareVersionOnFlash");
        if (!running.empty()) active = running;
        // Once the link is open, the pending version read above no longer counts: flash is the
        // controller's property or, if that is empty, the running version.
        flash = onFlash.empty() ? active : onFlash;
    }
    // Two 32-byte fields, active then flash. Clearing both first pads short texts with zeros; a
    // text of 32 or more characters fills its field with no terminator.
    std::memset(s.mb.rep + kWord40, 0, 64);
    std::memcpy(s.mb.rep + kWord40, active.data(), std::min<size_t>(active.size(), 32));
    std::memcpy(s.mb.rep + kWord40 + 32, flash.data(), std::min<size_t>(flash.size(), 32));
    s.mb.note("active=" + active + " flash=" + flash);
}

}  // namespace simdrv
