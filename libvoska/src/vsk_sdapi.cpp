// SAN diagnostics: event registrations and the decoding of the driver's SD events, latency buckets
// and per-target data collection. Every entry point runs under the SD lock.
#include "tfcd_nl.h"
#include "vsk_api.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <optional>
#include <new>

// Matches SAN diagnostic events from the driver to callers' registrations and runs their
// callbacks, and drives the latency statistics kept behind sysfs attributes of the SCSI hosts. One
// process-wide lock guards the registration list and the handle counter; it can be taken once
// vsk_sd_init has run, while a board count and a host list exist. An event is checked against a
// category table, matched to a registration that is copied under the lock, then unpacked into
// stack records and delivered with the lock released. The bucket and collection calls hold the
// same lock while they read the control attribute and write a command to it.
int vsk_sd_configured = 0;
// Doubles as the on/off switch of the SD calls: get_sd_lock refuses while it is 0. vsk_sd_init
// sets it; vsk_sd_deinit and a failed lock or unlock put it back to 0, after which the calls that
// need the lock answer SD_ERROR_LIB_NOT_INIT until it is set again.
int vsk_board_count = 0;

namespace {

// Taken for writing at both places that lock it, so its holders exclude one another. It is not
// recursive: code that holds it must not call an entry point that takes it. Once initialized it
// stays so, and a later vsk_sd_init uses it again.
pthread_rwlock_t vsk_sd_rwlock;

// One registration.
struct vsk_event_details {
    // Unique among the live registrations. Numbering starts at 0, so 0 is a valid handle and
    // cannot serve as a "none" mark.
    uint32_t vsk_event_handle = 0;
    // Compared with the brd_idx of a host, which is not the SCSI host number that events arrive
    // with.
    uint32_t board_id = 0;
    HBA_WWN vsk_port_id{};  // all zero: the board's own port
    void* vsk_event_context = nullptr;
    // Not null in a listed registration, because VSK_SD_RegisterForEvent turns a null function
    // away; call_registration relies on that.
    sd_callback vsk_callback = nullptr;
    uint32_t vsk_event_category = 0;
    uint32_t vsk_event_subcategory = 0;
    // The driver's event type for the SD category, such as 128 for ELS. It is stored at
    // registration so that an incoming event can be compared without a table lookup for each list
    // entry.
    uint32_t tfcd_event_category = 0;
    uint32_t tfcd_event_subcategory = 0;
    uint32_t occurrences = 0;
};

// Newest first. Never destroyed: a delivery of the event thread may read it while the process exits.
std::list<vsk_event_details>& vsk_events_list = *new std::list<vsk_event_details>;
// Where the search for a free handle starts. It moves on after a successful insert, so a refused
// registration uses up no number, and vsk_sd_deinit leaves it alone, so numbering continues after
// a new init.
uint32_t vsk_next_event_handle = 0;

// SD categories, the driver's event types and the subcategories allowed.
struct sd_category {
    uint32_t category;
    uint32_t event_type;
    uint32_t subcategories;  // the allowed values ORed
    const char* name;        // in "%s no sub category %d"
};
// Used in both directions: validate_category goes from SD category to driver type,
// category_of_type goes back. A new row whose events carry more than the common header also needs
// a case in vsk_sd_layout_size and one in call_registration; without them check_event demands a
// bare header and the callback gets no payload.
constexpr sd_category sd_categories[] = {
    {SD_EVENT_CAT_ELS, 128, 1 | 2 | 4 | 8 | 16, "els"},
    {SD_EVENT_CAT_FABRIC, 256, 1 | 2 | 4, "fabric"},
    {SD_EVENT_CAT_SCSI, 512, 1 | 2 | 4 | 8 | 16 | 32 | 64, "scsi"},
    {SD_EVENT_CAT_BOARD, 1024, 1, "board"},
    {SD_EVENT_CAT_ADAPTER, 2048, 1, "adapter"},
};

// Accepts exactly one allowed bit. sub & (sub - 1) clears the lowest set bit, so it is 0 for a
// single bit: 4 & 3 is 0 and passes, while 3 & 2 is 2 and fails even for fabric, which allows 1
// and 2 separately. Fabric also refuses 8, as 8 & 7 is 0.
bool is_subcategory(const sd_category& c, uint32_t sub) {
    return sub != 0 && (sub & (sub - 1)) == 0 && (c.subcategories & sub) != 0;
}

// In a registration an all-zero name stands for the board's own port, and port_call::open reads it
// the same way, so callers test for it before they look a name up.
bool zero_wwn(const HBA_WWN& w) {
    static const HBA_WWN none{};
    return std::memcmp(w.wwn, none.wwn, sizeof w.wwn) == 0;
}

bool same_wwn(const HBA_WWN& a, const HBA_WWN& b) { return std::memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0; }

// Every SD entry point needs the host list of VSK_InitDiagEnv.
bool initialized(const char* fn) {
    // Looks at the host list with no lock held, so it is just an early way out with a log line.
    // get_sd_lock tests the list again once the lock is held, and that answer is the one to rely
    // on.
    if (vsk_host_list)
        return true;
    libvoska_syslog(LOG_ERROR, "%s - not initialized", fn);
    return false;
}

// Only latency type 1 exists.
bool latency_type(const char* fn, uint16_t type) {
    // Callers turn false into SD_ERROR_NOT_SUPPORTED. VSK_SD_Set_Bucket and collection do the same
    // test themselves because they log other words.
    if (type == 1)
        return true;
    libvoska_syslog(LOG_SANDIAG, "%s - type %d not supported", fn, type);
    return false;
}

// Gives the name back by value, so the payload records hold no pointer into the event data.
HBA_WWN wwn_of(const uint8_t* bytes) {
    HBA_WWN w;
    std::memcpy(w.wwn, bytes, sizeof w.wwn);
    return w;
}

// Releases the SD lock on each way out of a scope, exceptions included. It does not take the lock:
// get_sd_lock must have returned SD_OK first, since on failure it leaves nothing held. Declare it
// before a host guard in the same scope; destruction runs in reverse, so the host is let go first
// and the SD lock last.
class sd_guard {
public:
    // Holds the SD lock taken with get_sd_lock, when it was.
    explicit sd_guard(bool held) : held_(held) {}
    // The result of free_sd_lock is dropped, as a destructor cannot pass it on; a failed unlock
    // still shows in the log and in vsk_board_count.
    ~sd_guard() {
        if (held_)
            free_sd_lock();
    }
    // A copy would unlock a second time.
    sd_guard(const sd_guard&) = delete;
    sd_guard& operator=(const sd_guard&) = delete;

private:
    bool held_;
};

// ---- decoding -------------------------------------------------------------------------------------

// The records of one event, built on the stack for the callback.
struct sd_records {
    SD_event event{};
    // One event has one kind of details, so the kinds share storage, and so do the payloads below.
    // The callback follows a chain: event points at details, details points at payload.
    union {
        SD_els_event_details_v0 els;
        SD_fabric_event_details_v0 fabric;
        sd_scsi_event_details_v0 scsi;
    } details{};
    union {
        sd_plogi_rcv_v0 plogi;
        sd_prlo_rcv_v0 prlo;
        sd_adisc_rcv_v0 adisc;
        sd_lsrjt_rcv_v0 lsrjt;
        sd_logo_rcv_v0 logo;
        sd_pbsy_rcv_v0 pbsy;
        sd_fcprdchkerr_v0 rdchk;
        SD_scsi_generic_v0 generic;
        sd_scsi_checkcondition_v0 check;
        sd_scsi_varquedepth_v0 qdepth;
    } payload{};

    // The event record with its details record pointing at a payload of size bytes.
    void with_payload(void** details_payload, size_t size) {
        *details_payload = &payload;
        // From here on the object must stay where it is: the pointers lead into the object itself,
        // so a copy of it would still point at the original.
        event.sd_evt_payload = &details;
        event.sd_evt_size = sizeof(SD_event) + sizeof(SD_els_event_details_v0) + size;
    }
    void without_payload() {
        // A null payload and the bare record size tell the callback that nothing hangs off the
        // event.
        event.sd_evt_payload = nullptr;
        event.sd_evt_size = sizeof(SD_event);
    }
};

// Copies a layout out of raw bytes with memcpy, because a cast would assume an alignment that a
// received buffer does not promise. It reads sizeof(T) bytes without looking at the length, so
// check_event must have matched the length before a layout larger than the common header is read.
template <class T>
T layout_at(const uint8_t* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

// Size of the driver's layout for a subcategory of an event type.
size_t vsk_sd_layout_size(uint32_t event_type, uint32_t sub) {
    // check_event wants exactly this many bytes, so a longer event is refused as well as a shorter
    // one. For type 128, subcategory 8 asks for sizeof(tfcd_lsrjt_event), while 1, 2 and 4 ask for
    // the plain ELS header. The last arm of each choice takes whatever is left, so sub has to pass
    // is_subcategory first.
    switch (event_type) {
    case 128:
        return sub == 8 ? sizeof(tfcd_lsrjt_event) : sub == 16 ? sizeof(tfcd_logo_event) : sizeof(tfcd_els_event_header);
    case 256:
        return sub == 4 ? sizeof(tfcd_fcprdchkerr_event) : sizeof(tfcd_fabric_event_header);
    case 512:
        return sub == 4    ? sizeof(tfcd_scsi_check_condition_event)
               : sub == 64 ? sizeof(tfcd_scsi_varqueuedepth_event)
                           : sizeof(tfcd_scsi_event_header);
    // Board and adapter events are the common header and nothing more, which fits
    // call_registration giving them no payload.
    default:
        return sizeof(tfcd_to_libvoska_header);
    }
}

// Picks one payload shape per subcategory and links it in with with_payload. The port names come
// from the ELS header at the start of the data; subcategories 8 and 16 read their larger layout
// from the same start, which works because those layouts begin with that header.
void fill_els(uint32_t sub, const uint8_t* data, sd_records& r) {
    const auto h = layout_at<tfcd_els_event_header>(data);
    // Address of the pointer inside the details record; with_payload sets it to the payload built
    // below.
    void** p = &r.details.els.sd_elsevent_payload;
    switch (sub) {
    case 1:
        r.payload.plogi = {0, wwn_of(h.wwpn), wwn_of(h.wwnn)};
        r.with_payload(p, sizeof r.payload.plogi);
        break;
    case 2:
        r.payload.prlo = {0, wwn_of(h.wwpn)};
        r.with_payload(p, sizeof r.payload.prlo);
        break;
    case 4:
        r.payload.adisc = {0, wwn_of(h.wwpn), wwn_of(h.wwnn)};
        r.with_payload(p, sizeof r.payload.adisc);
        break;
    case 8: {
        // The larger layout may be read here because check_event required its full size for
        // subcategory 8.
        const auto e = layout_at<tfcd_lsrjt_event>(data);
        r.payload.lsrjt = {0, wwn_of(h.wwpn), e.command, e.reason_code, e.explanation};
        r.with_payload(p, sizeof r.payload.lsrjt);
        break;
    }
    // Stands for 16, the one value left: is_subcategory has let through just 1, 2, 4, 8 and 16 for
    // ELS. A subcategory added to the table without a case here would be read as a logo event.
    default: {
        const auto e = layout_at<tfcd_logo_event>(data);
        r.payload.logo = {0, wwn_of(h.wwpn), wwn_of(e.logo_wwpn)};
        r.with_payload(p, sizeof r.payload.logo);
        break;
    }
    }
}

// Subcategory 2 carries a port name, 4 adds the LUN, opcode and parameter of its larger layout,
// and 1 goes to the last branch with no payload.
void fill_fabric(uint32_t sub, const uint8_t* data, sd_records& r) {
    const auto h = layout_at<tfcd_fabric_event_header>(data);
    void** p = &r.details.fabric.sd_fabric_event_payload;
    if (sub == 2) {
        r.payload.pbsy = {0, wwn_of(h.wwpn)};
        r.with_payload(p, sizeof r.payload.pbsy);
    } else if (sub == 4) {
        const auto e = layout_at<tfcd_fcprdchkerr_event>(data);
        // Unlike the SCSI records, whose LUN sits in the common header, this LUN comes from the
        // extended layout.
        r.payload.rdchk = {0, wwn_of(h.wwpn), e.lun, e.opcode, e.fcpiparam};
        r.with_payload(p, sizeof r.payload.rdchk);
    } else {
        r.without_payload();
    }
}

// Four outcomes: 4 and 64 have layouts of their own, 32 has no payload, and 1, 2, 8 and 16 share
// the generic record of port name and LUN.
void fill_scsi(uint32_t sub, const uint8_t* data, sd_records& r) {
    const auto h = layout_at<tfcd_scsi_event_header>(data);
    void** p = &r.details.scsi.sd_scsi_event_payload;
    if (sub == 4) {
        const auto e = layout_at<tfcd_scsi_check_condition_event>(data);
        r.payload.check = {0, wwn_of(h.wwpn), h.lun, e.opcode, e.sense_key, e.asc, e.ascq};
        r.with_payload(p, sizeof r.payload.check);
    } else if (sub == 64) {
        const auto e = layout_at<tfcd_scsi_varqueuedepth_event>(data);
        r.payload.qdepth = {0, wwn_of(h.wwpn), h.lun, e.oldval, e.newval};
        r.with_payload(p, sizeof r.payload.qdepth);
    } else if (sub == 32) {
        // No payload goes to the callback, yet the event must still be a full SCSI header long,
        // since vsk_sd_layout_size asks for that size for subcategory 32.
        r.without_payload();
    } else {
        r.payload.generic = {0, wwn_of(h.wwpn), h.lun};
        r.with_payload(p, sizeof r.payload.generic);
    }
}

// Null means a type outside the table. The pointer leads into constant static data, so it stays
// good after the SD lock is released, and sd_call depends on this.
const sd_category* category_of_type(uint32_t event_type) {
    for (const sd_category& c : sd_categories)
        if (c.event_type == event_type)
            return &c;
    return nullptr;
}

// The first (newest) registration for the event: on the host's board with the board's own port,
// or on the port that the event's SCSI host bears.
vsk_event_details* first_registration(uint32_t event_type, uint32_t sub, const vsk_host* host, const HBA_WWN& wwpn) {
    // More than one registration can fit an event, for example one for a board's own port and one
    // that gives the port by name. The search stops at the first, so an event reaches a single
    // callback, that of the newest fitting registration.
    for (vsk_event_details& d : vsk_events_list) {
        if (d.tfcd_event_category != event_type || d.tfcd_event_subcategory != sub)
            continue;
        const bool own_port = zero_wwn(d.vsk_port_id);
        // host is null when the event's host number is unknown. Own-port registrations then cannot
        // match, while one made by port name still can.
        if (own_port && host != nullptr && static_cast<int>(d.board_id) == host->brd_idx)
            return &d;
        // A port name that could not be read (all zero) names no registration.
        if (!own_port && same_wwn(d.vsk_port_id, wwpn))
            return &d;
    }
    return nullptr;
}

// The pointer leads into the list and is good just while the SD lock is held; a caller that needs
// the registration later copies it.
vsk_event_details* registration_of(uint32_t handle) {
    for (vsk_event_details& d : vsk_events_list)
        if (d.vsk_event_handle == handle)
            return &d;
    return nullptr;
}

// The event's header, checked against the category table and the layout of its subcategory:
// SD_OK; 7 for a subcategory outside the table (logged as fn's); 2 for a length that does not fit.
int check_event(const char* fn, const uint8_t* data, uint32_t length, tfcd_to_libvoska_header& h,
                const sd_category*& c) {
    // The order of the checks matters. The length must cover the common header before the header
    // is read, type and subcategory come next, and the exact length comes last because it depends
    // on both. h is filled before the type is judged, so a caller can still log an unknown type.
    if (data == nullptr || length < sizeof(tfcd_to_libvoska_header))
        return SD_ERROR_INVALID_ARG;
    h = layout_at<tfcd_to_libvoska_header>(data);
    c = category_of_type(h.event_type);
    if (c == nullptr)
        return SD_ERROR_CATEGORY_NOT_SUPPORTED;
    // Example: type 256 with subcategory 8 finds the fabric row, but 8 is not among 1, 2 and 4, so
    // the event is refused before its length is compared.
    if (!is_subcategory(*c, h.subcategory)) {
        libvoska_syslog(LOG_SANDIAG, "%s - %s no sub category %d", fn, c->name, static_cast<int>(h.subcategory));
        return SD_ERROR_SUBCATEGORY_NOT_SUPPORTED;
    }
    return length == vsk_sd_layout_size(h.event_type, h.subcategory) ? SD_OK : SD_ERROR_INVALID_ARG;
}

// Builds the records of a checked event of category c for registration reg and calls its callback.
void call_registration(const vsk_event_details& reg, const sd_category& c, uint32_t sub, const uint8_t* data) {
    // The records live in this stack frame and are gone when the callback returns, so a callback
    // has to copy whatever it wants to keep.
    sd_records r;
    switch (c.category) {
    case SD_EVENT_CAT_ELS:
        fill_els(sub, data, r);
        break;
    case SD_EVENT_CAT_FABRIC:
        fill_fabric(sub, data, r);
        break;
    case SD_EVENT_CAT_SCSI:
        fill_scsi(sub, data, r);
        break;
    default:  // board and adapter events carry no details
        r.without_payload();
        break;
    }
    // Board and port are passed as they were registered, so a registration for the board's own
    // port sees the all-zero name here. The port name from the event itself is found in the
    // payload, where there is one.
    reg.vsk_callback(reg.board_id, reg.vsk_port_id, reg.vsk_event_category, reg.vsk_event_subcategory,
                     reg.vsk_event_context, &r.event);
}

// What one SD delivery calls: the registration found (a copy: the callback runs without the SD
// lock, while the list may change), the event's category and subcategory.
struct sd_call {
    vsk_event_details reg;
    // Points into sd_categories, which does not change, so it may be used without the lock.
    const sd_category* c = nullptr;
    uint32_t sub = 0;
};

// Decodes one event of SCSI host host_no for the registrations, when its category is only (any
// when 0); called with the SD lock held. SD_OK when a registration takes it (in call).
int decode_locked(uint32_t host_no, const uint8_t* data, uint32_t length, uint32_t only, sd_call& call) {
    // A fixed name: log lines from decoding carry the handler's name whichever exported step
    // started it.
    static const char* const fn = "vsk_sd_async_event_handler";
    // The guard ends with this function, so the host is let go before deliver_sd calls the
    // callback.
    vsk_host_guard host(vsk_host_find_by_id(vsk_host_list.get(), host_no));
    HBA_WWN wwpn{};
    // The name starts as zeros; if it stays so, no registration made by port name can match,
    // because first_registration compares those with a non-zero name.
    vsk_get_wwpn(static_cast<int>(host_no), wwpn.wwn);
    tfcd_to_libvoska_header h{};
    const sd_category* c = nullptr;
    const int checked = check_event(fn, data, length, h, c);
    // check_event logs a bad subcategory itself but not an unknown type, so that case is logged
    // here, where host and port are at hand. An unknown host shows as brd_idx -1.
    if (checked == SD_ERROR_CATEGORY_NOT_SUPPORTED) {
        const uint8_t* w = wwpn.wwn;
        libvoska_syslog(LOG_ERROR,
                        "%s - event %d not handled on brd_idx %d wwpn 0x%02x%02x%02x%02x%02x%02x%02x%02x", fn,
                        static_cast<int>(h.event_type), host.get() != nullptr ? host.get()->brd_idx : -1, w[0], w[1],
                        w[2], w[3], w[4], w[5], w[6], w[7]);
    }
    if (checked != SD_OK)
        return checked;
    // 0 lets each category through, as the event handler and vsk_sd_decode_category ask; the other
    // decoding steps name one, and an event of another category ends here without a callback.
    if (only != 0 && c->category != only)
        return SD_ERROR_CATEGORY_NOT_SUPPORTED;
    const vsk_event_details* reg = first_registration(h.event_type, h.subcategory, host.get(), wwpn);
    if (reg == nullptr)
        return SD_ERROR_NO_ACTIVE_REGISTRATION;
    // Copies the registration while the SD lock is still held. After the lock is gone, reg could
    // point at a list entry that another thread has erased.
    call = sd_call{*reg, c, h.subcategory};
    return SD_OK;
}

// One SD delivery: find (run under the SD lock) names the registration and the event; its callback
// is then called with neither the SD lock nor a host lock held, as a delivery of this thread, with
// the records it always had. Removing the registration and freeing the environment on another
// thread wait for the call; the callback itself may call the library, an SD entry point or
// VSK_FreeDiagEnv included. Its result, or the lock's code.
template <class Find>
int deliver_sd(const uint8_t* data, Find find) {
    // Declared first so that it outlives the locks and the callback below; the delivery counts as
    // running until this function returns.
    vsk_delivery run;
    {
        // This lock is given back before the SD lock is asked for. Further down it is taken inside
        // the SD lock, so the order where both are held is SD lock first, event lock second.
        // Keeping this one held across get_sd_lock would turn the order round and could deadlock
        // two threads.
        vsk_event_lock l;
        if (!run.begin_sd())
            return SD_ERROR_LIB_NOT_INIT;  // the environment is being built or taken apart
    }
    // Sits outside the locked block because the callback is run from it after the lock is
    // released.
    sd_call call;
    {
        const int rc = get_sd_lock();
        if (rc != SD_OK)
            return rc;
        sd_guard sd(true);
        const int found = find(call);
        if (found != SD_OK)
            return found;
        // The handle is made known before the SD lock is released. Otherwise another thread could
        // erase the registration, find no delivery to wait for and return, while the callback was
        // still about to run.
        vsk_event_lock l;
        run.name_sd(call.reg.vsk_event_handle);
    }
    // Neither lock is held here, so the callback may call back into the library. data is still the
    // caller's buffer and must stay valid until this returns.
    call_registration(call.reg, *call.c, call.sub, data);
    return SD_OK;
}

// Writes the outputs on success and leaves them alone otherwise. The subcategory has the same
// value on both sides: SD_EVENT_CAT_FABRIC with 4 gives 256 and 4. An unknown category and a bad
// subcategory get different codes, and VSK_SD_RegisterForEvent logs them differently.
int validate_category(uint32_t category, uint32_t sub, uint32_t* tfcd_category, uint32_t* tfcd_sub) {
    for (const sd_category& c : sd_categories) {
        if (c.category != category)
            continue;
        if (!is_subcategory(c, sub))
            return SD_ERROR_SUBCATEGORY_NOT_SUPPORTED;
        *tfcd_category = c.event_type;
        *tfcd_sub = sub;
        return SD_OK;
    }
    return SD_ERROR_CATEGORY_NOT_SUPPORTED;
}

// Runs step under the SD lock: its result, or the lock's code.
template <class Step>
int under_sd_lock(Step step) {
    // step must not call something that takes the SD lock itself, because the thread would then
    // wait for its own write lock.
    const int rc = get_sd_lock();
    if (rc != SD_OK)
        return rc;
    sd_guard sd(true);
    return step();
}

// The exported decoding step of one category: the event decoded for its registrations when it is of
// that category.
int decode_step(uint32_t category, uint32_t host_no, const void* event_data, uint32_t length) {
    // Despite its name this also delivers: when a registration takes the event, deliver_sd runs
    // its callback before this returns. A null event_data is refused by check_event with
    // SD_ERROR_INVALID_ARG.
    const auto* data = static_cast<const uint8_t*>(event_data);
    return deliver_sd(data,
                      [&](sd_call& call) { return decode_locked(host_no, data, length, category, call); });
}

// The exported callback step of one category: the records built from the event for registration
// handle, which must be of that category and of the event's subcategory, and its callback called.
int callback_step(const char* fn, uint32_t category, uint32_t handle, const void* event_data, uint32_t length) {
    const auto* data = static_cast<const uint8_t*>(event_data);
    return deliver_sd(data, [&](sd_call& call) -> int {
        // Finds the registration by handle alone. No host number is involved, so the event is not
        // compared with the registration's board or port, just with its category and subcategory.
        const vsk_event_details* reg = registration_of(handle);
        if (reg == nullptr) {
            libvoska_syslog(LOG_SANDIAG, "%s - no handle %d found", fn, static_cast<int>(handle));
            return SD_ERROR_REG_HANDLE;
        }
        tfcd_to_libvoska_header h{};
        const sd_category* c = nullptr;
        if (const int checked = check_event(fn, data, length, h, c); checked != SD_OK)
            return checked;
        // Both sides must agree with the step called: passing the handle of an ELS registration to
        // the fabric step fails here even if the event itself is a good fabric event.
        if (c->category != category || reg->vsk_event_category != category ||
            reg->tfcd_event_subcategory != h.subcategory)
            return SD_ERROR_INVALID_ARG;
        call = sd_call{*reg, c, h.subcategory};
        return SD_OK;
    });
}

}  // namespace

// ---- locks ------------------------------------------------------------------------------------------

int get_sd_lock() {
    // Must come before the lock is touched, since locking an rwlock that was not initialized is
    // undefined.
    if (!vsk_sd_configured) {
        libvoska_syslog(LOG_ERROR, "%s - not configured", __func__);
        return SD_ERROR_LIB_NOT_INIT;
    }
    if (pthread_rwlock_wrlock(&vsk_sd_rwlock) != 0) {
        vsk_board_count = 0;
        libvoska_syslog(LOG_ERROR, "%s - wrlock failed", __func__);
        return SD_ERROR_GENERIC;
    }
    // Tested with the lock held, because vsk_sd_deinit may have cleared the count while this
    // thread waited. The lock is given back on this path, which keeps the rule that callers hold
    // it exactly when SD_OK comes back.
    if (vsk_board_count == 0 || !vsk_host_list) {
        vsk_board_count = 0;
        pthread_rwlock_unlock(&vsk_sd_rwlock);
        libvoska_syslog(LOG_ERROR, "%s - no boards", __func__);
        return SD_ERROR_LIB_NOT_INIT;
    }
    return SD_OK;
}

// Must run on the thread that took the lock, as pthread rwlocks require. The rest of this code
// calls it through sd_guard.
int free_sd_lock() {
    if (!vsk_sd_configured)
        return SD_ERROR_LIB_NOT_INIT;
    if (pthread_rwlock_unlock(&vsk_sd_rwlock) != 0) {
        vsk_board_count = 0;
        libvoska_syslog(LOG_ERROR, "%s - unlock failed", __func__);
        return SD_ERROR_GENERIC;
    }
    return SD_OK;
}

// A read lock, so several threads can use a host at once. The answer is 0 or 1 and not an SD code;
// callers here turn 1 into SD_ERROR_GENERIC. A vsk_host_guard built right after it takes over the
// release.
int get_host_lock(vsk_host* host) {
    if (pthread_rwlock_rdlock(host->rwlock.native()) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - brd_idx %d rdlock failed", __func__, host->brd_idx);
        return 1;
    }
    return 0;
}

int free_host_lock(vsk_host* host) {
    if (pthread_rwlock_unlock(host->rwlock.native()) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - brd_idx %d unlock failed", __func__, host->brd_idx);
        return 1;
    }
    return 0;
}

// ---- life of the SD state -------------------------------------------------------------------------

void vsk_sd_deinit() {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!vsk_sd_configured) {
        libvoska_syslog(LOG_SANDIAG, "%s - not initialized", __func__);
        return;
    }
    // Waits until the current holder is done. The count drops to 0 even when locking fails, so
    // later calls are refused, but the list is cleared just with the lock held, since another
    // thread might be walking it. The lock is not destroyed: a thread already waiting for it gets
    // it and then finds no boards.
    const bool locked = pthread_rwlock_wrlock(&vsk_sd_rwlock) == 0;
    vsk_board_count = 0;
    if (locked) {
        vsk_events_list.clear();
        pthread_rwlock_unlock(&vsk_sd_rwlock);
    }
}

void vsk_sd_init(const VSK_BRDINFO* boards, uint32_t count) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // Returns before anything is changed, so a call with no boards leaves an earlier set-up and
    // its registrations in place.
    if (count == 0 || boards == nullptr) {
        libvoska_syslog(LOG_SANDIAG, "%s - zero count or no board info", __func__);
        return;
    }
    // A repeated init drops the old registrations and keeps the existing lock, because
    // initializing an rwlock a second time is undefined.
    if (vsk_sd_configured) {
        vsk_sd_deinit();
    } else if (pthread_rwlock_init(&vsk_sd_rwlock, nullptr) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - rwlock not initialized", __func__);
        return;
    }
    // Set after the lock exists, since get_sd_lock uses the lock as soon as this is 1. It is not
    // set back here, not even by vsk_sd_deinit.
    vsk_sd_configured = 1;
    vsk_board_count = static_cast<int>(count);
}

// ---- event registrations ----------------------------------------------------------------------------

extern "C" VSK_EXPORT int VSK_SD_RegisterForEvent(uint32_t board_id, HBA_WWN port_id, uint32_t event_category,
                                                  uint32_t event_subcategory, void* context, uint32_t* reg_handle,
                                                  sd_callback func) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!initialized(__func__))
        return SD_ERROR_LIB_NOT_INIT;
    // The context is required like the function, although it is merely handed on to the callback:
    // a caller with nothing to pass still has to give some non-null pointer.
    if (reg_handle == nullptr || context == nullptr || func == nullptr) {
        libvoska_syslog(LOG_SANDIAG, "%s - missing argument", __func__);
        return SD_ERROR_ARG_MISSING;
    }
    uint32_t tcat = 0, tsub = 0;
    // Done before locking, as it reads just the constant table; bad arguments are therefore
    // reported even when the lock would be refused.
    const int valid = validate_category(event_category, event_subcategory, &tcat, &tsub);
    if (valid == SD_ERROR_CATEGORY_NOT_SUPPORTED) {
        libvoska_syslog(LOG_SANDIAG, "%s - invalid category %d", __func__, static_cast<int>(event_category));
        return valid;
    }
    if (valid != SD_OK) {
        libvoska_syslog(LOG_SANDIAG, "%s - invalid category %d sub category %d", __func__,
                        static_cast<int>(event_category), static_cast<int>(event_subcategory));
        return valid;
    }
    const int rc = get_sd_lock();
    if (rc != SD_OK)
        return rc;
    sd_guard sd(true);
    if (board_id > static_cast<uint32_t>(vsk_board_count)) {
        libvoska_syslog(LOG_SANDIAG, "%s - board id %d too big", __func__, static_cast<int>(board_id));
        return SD_ERROR_INVALID_BOARD_ID;
    }
    vsk_host_guard host(vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board_id)));
    if (host.get() == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", __func__, static_cast<int>(board_id));
        return SD_ERROR_INVALID_BOARD_ID;
    }
    // A given port name must belong to a host that can be found now. The all-zero name skips the
    // lookup because it means the board's own port.
    if (!zero_wwn(port_id) && vsk_get_host_id(port_id.wwn) < 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d invalid port", __func__, static_cast<int>(board_id));
        return SD_ERROR_INVALID_PORT;
    }
    // A duplicate is the same category, subcategory, board and port. Function and context are not
    // compared, so changing a callback means removing the old registration first. The same port
    // name under another board counts as a new registration.
    for (const vsk_event_details& d : vsk_events_list) {
        if (d.vsk_event_category == event_category && d.vsk_event_subcategory == event_subcategory &&
            d.board_id == board_id && same_wwn(d.vsk_port_id, port_id)) {
            const uint8_t* w = port_id.wwn;
            libvoska_syslog(LOG_SANDIAG,
                            "%s - board %d already registered category %d subcategory %d on wwpn "
                            "0x%02x%02x%02x%02x%02x%02x%02x%02x",
                            __func__, static_cast<int>(board_id), static_cast<int>(event_category),
                            static_cast<int>(event_subcategory), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
            return SD_ERROR_EVENT_ALREADY_REGISTERED;
        }
    }
    // Looks for a number no live registration has, which matters once the 32-bit counter has
    // wrapped. With handles 0 and 1 live and the counter at 0, it tries 0, then 1, and settles on
    // 2. The list is not sorted by handle, so the scan starts again after each step.
    uint32_t handle = vsk_next_event_handle;
    for (bool taken = true; taken;) {
        taken = false;
        for (const vsk_event_details& d : vsk_events_list)
            if (d.vsk_event_handle == handle) {
                ++handle;
                taken = true;
                break;
            }
    }
    vsk_event_details d;
    d.vsk_event_handle = handle;
    d.board_id = board_id;
    d.vsk_port_id = port_id;
    d.vsk_event_context = context;
    d.vsk_callback = func;
    d.vsk_event_category = event_category;
    d.vsk_event_subcategory = event_subcategory;
    d.tfcd_event_category = tcat;
    d.tfcd_event_subcategory = tsub;
    // Caught here so that a failed insert answers SD_ERROR_NO_MEMORY; the catch at the end of the
    // function would turn it into the generic code.
    try {
        // Inserting at the front keeps the newest-first order that first_registration depends on.
        vsk_events_list.push_front(d);
    } catch (const std::bad_alloc&) {
        libvoska_syslog(LOG_ERROR, "%s - out of memory", __func__);
        return SD_ERROR_NO_MEMORY;
    }
    // The counter and the caller's handle change after the insert has succeeded, so a failure
    // leaves both as they were.
    vsk_next_event_handle = handle + 1;
    *reg_handle = handle;
    return SD_OK;
} catch (...) {
    // The exported functions here wrap their whole body like this, so that an exception does not
    // cross the C interface; the caller gets an ordinary result instead.
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int VSK_SD_unRegisterForEvent(uint32_t board_id, HBA_WWN port_id, uint32_t reg_handle) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!initialized(__func__))
        return SD_ERROR_LIB_NOT_INIT;
    // Taken here because __func__ inside the lambda would name the lambda's call operator.
    const char* const fn = __func__;
    // The lambda marks how long the SD lock is held: it is free again before the wait below.
    // Waiting with it held could hang for good, as the running callback may itself be waiting for
    // that lock in an SD entry point.
    const int rc = [&]() -> int {
        const int locked = get_sd_lock();
        if (locked != SD_OK)
            return locked;
        sd_guard sd(true);
        // With nothing registered the answer is a bad handle, whatever board was given.
        if (vsk_events_list.empty())
            return SD_ERROR_REG_HANDLE;
        if (board_id > static_cast<uint32_t>(vsk_board_count)) {
            libvoska_syslog(LOG_SANDIAG, "%s - board id %d too big", fn, static_cast<int>(board_id));
            return SD_ERROR_INVALID_BOARD_ID;
        }
        auto it = vsk_events_list.begin();
        while (it != vsk_events_list.end() && it->vsk_event_handle != reg_handle)
            ++it;
        if (it == vsk_events_list.end()) {
            libvoska_syslog(LOG_SANDIAG, "%s - board %d no handle found", fn, static_cast<int>(board_id));
            return SD_ERROR_REG_HANDLE;
        }
        // The handle alone does not remove a registration; port and board must be the ones it was
        // made with. One made with the all-zero name has to be removed with the all-zero name, not
        // with the port's real one.
        if (!same_wwn(it->vsk_port_id, port_id)) {
            libvoska_syslog(LOG_ERROR, "%s - board %d invalid port", fn, static_cast<int>(board_id));
            return SD_ERROR_INVALID_PORT;
        }
        if (it->board_id != board_id) {
            libvoska_syslog(LOG_SANDIAG, "%s - search failed for board %d ", fn, static_cast<int>(board_id));
            return SD_ERROR_INVALID_PORT;
        }
        vsk_events_list.erase(it);
        return SD_OK;
    }();
    // Once removed, the registration's callback runs on no other thread either (a callback that
    // removes its own registration is not waited for).
    if (rc == SD_OK)
        vsk_sd_wait_delivery(reg_handle);
    return rc;
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_show_events(void) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int rc = get_sd_lock();
    if (rc != SD_OK)
        return rc;
    sd_guard sd(true);
    if (vsk_events_list.empty())
        std::printf("No events registered\n");
    for (const vsk_event_details& d : vsk_events_list) {
        const uint8_t* w = d.vsk_port_id.wwn;
        std::printf("Handle %d Board %d Port %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x Category %d Subcategory %d "
                    "occurences %d\n",
                    static_cast<int>(d.vsk_event_handle), static_cast<int>(d.board_id), w[0], w[1], w[2], w[3], w[4],
                    w[5], w[6], w[7], static_cast<int>(d.vsk_event_category),
                    static_cast<int>(d.vsk_event_subcategory), static_cast<int>(d.occurrences));
    }
    // Pushes the text out at once, as stdout is buffered when it goes to a pipe or file.
    std::fflush(stdout);
    return SD_OK;
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT void vsk_sd_async_event_handler(uint32_t host_no, uint32_t, uint32_t event_code,
                                                      uint32_t* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The caller gets no result from this function, so a refused event shows at most in the log.
    if (event_code != TFCDH_EVT_VENDOR_UNIQUE) {
        libvoska_syslog(LOG_ERROR, "%s - invalid event code %d", __func__, static_cast<int>(event_code));
        return;
    }
    if (event_data == nullptr || length == 0) {
        libvoska_syslog(LOG_SANDIAG, "%s - no event data", __func__);
        return;
    }
    // The event arrives as 32-bit words but is read as bytes; layout_at copies the layouts out, so
    // nothing depends on the word type.
    const auto* data = reinterpret_cast<const uint8_t*>(event_data);
    deliver_sd(data, [&](sd_call& call) {
        // With no registration at all the event is not even decoded.
        return vsk_events_list.empty() ? SD_ERROR_NO_ACTIVE_REGISTRATION
                                       : decode_locked(host_no, data, length, 0, call);
    });
} catch (...) {
    vsk_entry_failure();
}

// ---- the decoding steps, exported -------------------------------------------------------------------

extern "C" VSK_EXPORT int vsk_sd_validate_category(uint32_t event_category, uint32_t event_subcategory,
                                                   uint32_t* tfcd_category, uint32_t* tfcd_subcategory) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (tfcd_category == nullptr || tfcd_subcategory == nullptr)
        return SD_ERROR_ARG_MISSING;
    // Needs neither the SD lock nor a set-up library, since it reads just the constant table.
    return validate_category(event_category, event_subcategory, tfcd_category, tfcd_subcategory);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

// The table read backwards: 512 gives SD_EVENT_CAT_SCSI, and a type outside the table gives 0.
extern "C" VSK_EXPORT uint32_t vsk_sd_which_event_category(uint32_t tfcd_event_type) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const sd_category* c = category_of_type(tfcd_event_type);
    return c != nullptr ? c->category : 0;
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT int vsk_sd_find_event(uint32_t host_no, uint32_t tfcd_event_type, uint32_t tfcd_subcategory,
                                            uint32_t* reg_handle) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (reg_handle == nullptr)
        return SD_ERROR_ARG_MISSING;
    // Only a lookup, no callback is run. Type and subcategory are not validated, an unknown pair
    // simply matches nothing. *reg_handle is left alone on failure, and since the lock is released
    // on return, another thread may have removed the registration by the time the handle is used.
    return under_sd_lock([&]() -> int {
        vsk_host_guard host(vsk_host_find_by_id(vsk_host_list.get(), host_no));
        HBA_WWN wwpn{};
        vsk_get_wwpn(static_cast<int>(host_no), wwpn.wwn);
        const vsk_event_details* reg = first_registration(tfcd_event_type, tfcd_subcategory, host.get(), wwpn);
        if (reg == nullptr)
            return SD_ERROR_NO_ACTIVE_REGISTRATION;
        *reg_handle = reg->vsk_event_handle;
        return SD_OK;
    });
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_decode_category(uint32_t host_no, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The 0 stands for no restriction, so this step takes an event of each category in the table.
    return decode_step(0, host_no, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

// Finds the newest fitting registration and runs its callback. A well-formed event of another
// category comes back as SD_ERROR_CATEGORY_NOT_SUPPORTED; the sibling steps below behave the same
// for their own category.
extern "C" VSK_EXPORT int vsk_sd_decode_els(uint32_t host_no, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return decode_step(SD_EVENT_CAT_ELS, host_no, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_decode_fabric(uint32_t host_no, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return decode_step(SD_EVENT_CAT_FABRIC, host_no, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_decode_scsi(uint32_t host_no, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return decode_step(SD_EVENT_CAT_SCSI, host_no, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

// A board event has subcategory 1 and is just the common header long; its callback gets an event
// with no payload.
extern "C" VSK_EXPORT int vsk_sd_decode_board(uint32_t host_no, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return decode_step(SD_EVENT_CAT_BOARD, host_no, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_decode_adapter(uint32_t host_no, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return decode_step(SD_EVENT_CAT_ADAPTER, host_no, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

// For a caller that already has a handle, for example from vsk_sd_find_event. The registration is
// looked up again under the lock, so a handle removed in between gives SD_ERROR_REG_HANDLE.
extern "C" VSK_EXPORT int vsk_sd_els_callback(uint32_t reg_handle, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return callback_step(__func__, SD_EVENT_CAT_ELS, reg_handle, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_fabric_callback(uint32_t reg_handle, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return callback_step(__func__, SD_EVENT_CAT_FABRIC, reg_handle, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_scsi_callback(uint32_t reg_handle, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return callback_step(__func__, SD_EVENT_CAT_SCSI, reg_handle, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_board_callback(uint32_t reg_handle, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return callback_step(__func__, SD_EVENT_CAT_BOARD, reg_handle, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int vsk_sd_adapter_callback(uint32_t reg_handle, void* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return callback_step(__func__, SD_EVENT_CAT_ADAPTER, reg_handle, event_data, length);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

// ---- latency buckets and data collection --------------------------------------------------------------

namespace {

// The API speaks nanoseconds and the control attribute milliseconds: VSK_SD_Set_Bucket divides by
// this, VSK_SD_Get_Bucket multiplies.
inline constexpr uint32_t NS_PER_MS = 1000000;
inline constexpr size_t SD_RECORD_SIZE = 238;
inline constexpr char STAT_CTRL[] = "stat_data_ctrl";
inline constexpr char STAT_DATA[] = "drvr_stat_data";

// Host 3 gives /sys/class/scsi_host/host3/. The longest result is 25 + 10 + 1 = 36 characters, so
// the 64-byte buffer does not cut it off.
std::string host_dir(uint32_t host_no) {
    char dir[64];
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/", host_no);
    return dir;
}

// The words above are not used as file names directly; get_parm_util makes the attribute's name
// from them.
std::string attr_name(const char* word) {
    char name[256];
    get_parm_util(name, sizeof name, word);
    return name;
}

// The control attribute's text; absent when nothing can be read.
std::optional<std::string> read_ctrl(const std::string& dir) {
    const std::string attr = attr_name(STAT_CTRL);
    // One byte more than the 4096 asked for, so a full read still ends in a NUL.
    std::vector<char> buf(4097, '\0');
    const int n = vsk_sysfs_read_binfile(dir.c_str(), attr.c_str(), buf.data(), 0, 4096);
    // An empty attribute is treated like a failed read, so a caller that gets text has at least
    // one character to parse.
    if (n <= 0)
        return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
}

bool write_ctrl(const std::string& dir, const char* text) {
    return vsk_sysfs_write_str(dir.c_str(), attr_name(STAT_CTRL).c_str(), text) == 0;
}

// is_bucket_set and is_data_collection_started: 1 yes; 0 no, unreadable or unparsable.
int ctrl_answer(const char* fn, uint32_t host_no, bool bucket) {
    const std::string dir = host_dir(host_no);
    const std::string attr = attr_name(STAT_CTRL);
    const std::optional<std::string> text = read_ctrl(dir);
    if (!text) {
        libvoska_syslog(LOG_ERROR, "%s - error reading %s in %s", fn, attr.c_str(), dir.c_str());
        return 0;
    }
    const vsk_sd_ctrl c = vsk_sd_parse_ctrl(*text);
    // A missing field counts as no. The type "linear" means a bucket is set and "No Bucket" means
    // none; a state of "0" means not collecting, and other text there counts as collecting.
    const bool yes = bucket ? c.has_type && c.type != "No Bucket" : c.has_state && c.state != "0";
    if (!yes)
        libvoska_syslog(LOG_ERROR, "%s - error parsing %s in %s", fn, attr.c_str(), dir.c_str());
    return yes ? 1 : 0;
}

// Passes its own name, so the log shows which of the two questions was asked.
int is_bucket_set(uint32_t host_no) { return ctrl_answer(__func__, host_no, true); }
int is_data_collection_started(uint32_t host_no) { return ctrl_answer(__func__, host_no, false); }

// Cuts blanks, tabs and line ends from both ends: for "  ab " b is 2 and e is 3, so two characters
// are kept. Text made up of blanks gives an empty string.
std::string trim(std::string_view v) {
    const size_t b = v.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return "";
    const size_t e = v.find_last_not_of(" \t\r\n");
    return std::string(v.substr(b, e - b + 1));
}

// The locks and the target host of a per-port call, held until it returns.
struct port_call {
    // Optional because the lock is not held until open has taken it. It stands before host, so
    // that on destruction the host guard goes first and the SD lock last.
    std::optional<sd_guard> sd;
    vsk_host_guard host;
    uint32_t target = 0;  // the SCSI host the call acts on

    // Takes the SD lock and the board's host; the target is the host whose FC port is named port_id
    // (a virtual port's too), else the board's own, and needs a bucket (reset: the board's own host
    // does). SD_OK, or the call's result.
    int open(const char* fn, uint32_t board_id, const HBA_WWN& port_id, bool reset) {
        if (const int rc = get_sd_lock(); rc != SD_OK)
            return rc;
        // From here on the destructor gives the lock back, so a caller may simply return when open
        // fails.
        sd.emplace(true);
        host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board_id));
        if (host.get() == nullptr) {
            if (!reset)
                libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board_id));
            return SD_ERROR_INVALID_BOARD_ID;
        }
        target = host.get()->id;
        // A named port may belong to another SCSI host than the board's, yet board_id must still
        // name an existing board.
        if (!zero_wwn(port_id)) {
            const int id = vsk_get_host_id(port_id.wwn);
            if (id < 0) {
                libvoska_syslog(LOG_ERROR, "%s - board %d invalid port", fn, static_cast<int>(board_id));
                return SD_ERROR_INVALID_PORT;
            }
            target = static_cast<uint32_t>(id);
        }
        // Example: the board's host is 2 and the named port is on host 5. Start, stop and reading
        // data need a bucket on host 5; reset looks at host 2, while its command still goes to
        // host 5.
        if (!is_bucket_set(reset ? host.get()->id : target)) {
            libvoska_syslog(LOG_SANDIAG, "%s - board %d bucket not set", fn, static_cast<int>(board_id));
            return SD_ERROR_BUCKET_NOTSET;
        }
        return SD_OK;
    }
};

// A bucket setting is written to every port: under the SD lock every port is first checked
// (none may collect; for destroybucket each must have a bucket), then the command is written to
// each (ports written before a failed write keep the new setting).
int change_buckets(const char* fn, const char* command, bool destroy) {
    const int rc = get_sd_lock();
    if (rc != SD_OK)
        return rc;
    sd_guard sd(true);
    // A full pass of checks before the first write, so that a port which is collecting stops the
    // command while the settings are still unchanged.
    for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get()) {
        if (get_host_lock(h) != 0)
            return SD_ERROR_GENERIC;
        // Takes over the read lock from get_host_lock and releases it at the end of this pass, so
        // one host is locked at a time.
        vsk_host_guard held(h);
        if (is_data_collection_started(h->id)) {
            libvoska_syslog(LOG_SANDIAG, "%s - data collection already active", fn);
            return SD_ERROR_DATA_COLLECTION_ACTIVE;
        }
        if (destroy && !is_bucket_set(h->id)) {
            libvoska_syslog(LOG_SANDIAG, "%s - bucket not set", fn);
            return SD_ERROR_BUCKET_NOTSET;
        }
    }
    // The SD lock stays held between the two passes. Starting a collection through this library
    // needs that lock, so what the first pass found is not changed by such a call before the
    // writes.
    for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get()) {
        if (get_host_lock(h) != 0)
            return SD_ERROR_GENERIC;
        vsk_host_guard held(h);
        const std::string dir = host_dir(h->id);
        if (!write_ctrl(dir, command)) {
            const std::string attr = attr_name(STAT_CTRL);
            if (destroy)
                libvoska_syslog(LOG_ERROR, "%s - could not write destroybucket to %s in %s", fn, attr.c_str(), dir.c_str());
            else
                libvoska_syslog(LOG_ERROR, "%s - error writing %s in %s", fn, attr.c_str(), dir.c_str());
            return SD_ERROR_NOT_SUPPORTED;
        }
    }
    return SD_OK;
}

enum class collection_op { start, stop, reset };

int collection(const char* fn, collection_op op, uint32_t board_id, const HBA_WWN& port_id, uint16_t type) {
    // Serves both as the command and as the word in the log; the newline the attribute gets is
    // added further down.
    const char* word = op == collection_op::start ? "start" : op == collection_op::stop ? "stop" : "reset";
    if (!initialized(fn))
        return SD_ERROR_LIB_NOT_INIT;
    if (type != 1) {
        if (op == collection_op::start)
            libvoska_syslog(LOG_SANDIAG, "%s - board %d invalid latency type %d", fn, static_cast<int>(board_id), type);
        else
            libvoska_syslog(LOG_SANDIAG, "%s - type %d not supported", fn, type);
        return SD_ERROR_NOT_SUPPORTED;
    }
    // Holds the SD lock and the host until this function returns, so the state test and the write
    // below are one step as far as other callers of the library are concerned.
    port_call call;
    if (const int rc = call.open(fn, board_id, port_id, op == collection_op::reset); rc != SD_OK)
        return rc;
    const uint32_t target = call.target;
    // Start needs a port that is not collecting and stop one that is. Reset has no such test and
    // goes through in both states.
    if (op == collection_op::start && is_data_collection_started(target)) {
        libvoska_syslog(LOG_SANDIAG, "%s - data collection already active", fn);
        return SD_ERROR_DATA_COLLECTION_ACTIVE;
    }
    if (op == collection_op::stop && !is_data_collection_started(target)) {
        libvoska_syslog(LOG_SANDIAG, "%s - data collection not active", fn);
        return SD_ERROR_DATA_COLLECTION_NOT_ACTIVE;
    }
    const std::string dir = host_dir(target);
    const std::string text = std::string(word) + "\n";
    if (!write_ctrl(dir, text.c_str())) {
        libvoska_syslog(LOG_ERROR, "%s - could not write %s to %s in %s", fn, word, attr_name(STAT_CTRL).c_str(),
                        dir.c_str());
        return SD_ERROR_NOT_SUPPORTED;
    }
    return SD_OK;
}

// Reads record k of the data attribute: the bytes read, or -1 when the read failed.
int read_record(const std::string& dir, const std::string& attr, size_t k, char* rec) {
    // Records have a fixed size, so the offset is a plain product: record 2 starts at byte 476.
    // Past the end the read comes back short, which is how VSK_SD_Get_Data notices the last
    // record.
    return vsk_sysfs_read_binfile(dir.c_str(), attr.c_str(), rec, static_cast<off_t>(k * SD_RECORD_SIZE), SD_RECORD_SIZE);
}

}  // namespace

vsk_sd_ctrl vsk_sd_parse_ctrl(std::string_view text) {
    vsk_sd_ctrl c;
    const size_t eol = text.find('\n');
    const std::string_view line1 = text.substr(0, eol);
    // Fields of line 1, each "label:value".
    size_t start = 0;
    for (int field = 1;; ++field) {
        const size_t comma = line1.find(',', start);
        const std::string_view f = line1.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // A field without a colon is passed over but still counted, so the fields after it keep
        // their positions.
        const size_t colon = f.find(':');
        if (colon != std::string_view::npos) {
            const std::string value = trim(f.substr(colon + 1));
            if (field == 1) {
                c.has_state = true;
                c.state = value;
            } else if (field == 3) {
                c.has_type = true;
                c.type = value;
            } else if (field == 4 || field == 5) {
                // Automatic radix: decimal, 0x hexadecimal, leading-0 octal.
                const uint32_t v = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
                (field == 4 ? c.has_base : c.has_step) = true;
                (field == 4 ? c.base : c.step) = v;
            }
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (eol == std::string_view::npos)
        return c;
    // Without a second newline the length comes out huge and substr stops at the end of the text.
    // With "ab\ncd\n" the newlines are at 2 and 5, so the length is 5 - 2 - 1 = 2 and the line is
    // "cd".
    const std::string_view line2 = text.substr(eol + 1, text.find('\n', eol + 1) - eol - 1);
    const size_t colon = line2.find(':');
    if (colon == std::string_view::npos)
        return c;
    c.has_line2 = true;
    // A string of its own, because strtoull needs a terminating NUL and a view does not promise
    // one.
    const std::string values(line2.substr(colon + 1));
    const char* p = values.c_str();
    // Stops at a full array or at the first thing that is not a number: "10 20 x" gives the bounds
    // 10 and 20. The digit test ahead of strtoull keeps signs out and makes sure each round moves
    // p forward, so the loop ends.
    while (c.bounds_count < SD_MAX_BUCKETS) {
        while (*p == ' ')
            ++p;
        if (*p < '0' || *p > '9')
            break;
        char* end = nullptr;
        c.bounds[c.bounds_count++] = std::strtoull(p, &end, 10);
        p = end;
    }
    return c;
}

// Expects 16 hex digits, a colon, then decimal counts separated by commas; returns 0 when the
// record fits and 1 when it does not.
int vsk_sd_parse_record(std::string_view record, SD_IO_Latency_Response& out) {
    // The record is a fixed-size block, so its text ends at the first newline or NUL. If it has
    // neither, both searches give npos and the whole block is used.
    const std::string_view text = record.substr(0, std::min(record.find('\n'), record.find('\0')));
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon != 16)
        return 1;
    // The 16 characters are checked before out is written, so a malformed name leaves out
    // untouched. strtoul alone would quietly turn a bad digit into 0.
    for (size_t i = 0; i < 16; ++i) {
        const char ch = text[i];
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')))
            return 1;
    }
    // Two digits make one byte, the first pair going to byte 0; characters 2 and 3 with "c9" put
    // 0xC9 in byte 1.
    for (size_t i = 0; i < 8; ++i) {
        const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        out.sd_iolatency_target_wwpn.wwn[i] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
    }
    std::string_view counts = text.substr(colon + 1);
    // An empty item ends the list: "5,,7" fills bucket 0 and stops. Buckets without a count are
    // not cleared but keep what the caller's record held.
    for (uint32_t b = 0; b < SD_MAX_BUCKETS && !counts.empty(); ++b) {
        const size_t comma = counts.find(',');
        const std::string item(counts.substr(0, comma));
        if (item.empty())
            break;
        out.sd_time_stats_array[b].sd_tstats_bucket_count = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10));
        counts = comma == std::string_view::npos ? std::string_view() : counts.substr(comma + 1);
    }
    return 0;
}

extern "C" VSK_EXPORT uint32_t VSK_SD_Get_Granularity(void) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    timespec res{};
    clock_getres(CLOCK_REALTIME, &res);
    const uint64_t ns = static_cast<uint64_t>(res.tv_sec) * 1000000000u + static_cast<uint64_t>(res.tv_nsec);
    // One millisecond is the least this returns, also when clock_getres leaves res at zero. The
    // result is therefore not 0, and VSK_SD_Set_Bucket can use it as a divisor.
    uint64_t g = NS_PER_MS;
    // Rounds a coarser clock to the nearest whole millisecond, with an exact half going down:
    // 4000000 ns stays as it is, 1500000 becomes 1000000 and 1600000 becomes 2000000.
    if (ns >= NS_PER_MS)
        g = (ns / NS_PER_MS + (ns % NS_PER_MS > NS_PER_MS / 2 ? 1 : 0)) * NS_PER_MS;
    libvoska_syslog(LOG_SANDIAG, "%s - granularity %d", __func__, static_cast<int>(g));
    return static_cast<uint32_t>(g);
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT int VSK_SD_Set_Bucket(uint16_t type, uint16_t search_type, uint32_t base, uint32_t step) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!initialized(__func__))
        return SD_ERROR_LIB_NOT_INIT;
    if (type != 1) {
        libvoska_syslog(LOG_SANDIAG, "%s - invalid type %d", __func__, type);
        return SD_ERROR_NOT_SUPPORTED;
    }
    if (search_type != 1 && search_type != 2) {
        libvoska_syslog(LOG_SANDIAG, "%s - invalid search_type %d", __func__, search_type);
        return SD_ERROR_INVALID_SEARCH_TYPE;
    }
    const uint32_t g = VSK_SD_Get_Granularity();
    // Base and step are nanoseconds and must be multiples of the granularity. With 1000000, a step
    // of 1500000 leaves 500000 over and is refused. A base of 0 is accepted for search type 2 but
    // not for type 1.
    if (step == 0 || base % g != 0 || step % g != 0 || (base == 0 && search_type == 1)) {
        libvoska_syslog(LOG_SANDIAG, "%s - invalid step %d", __func__, static_cast<int>(step));
        return SD_ERROR_INVALID_ARG;
    }
    // Search type 1 with base 10000000 and step 5000000 gives "setbucket linear 10 5 " and a
    // newline. The division loses nothing, as the granularity is a whole number of milliseconds. A
    // 32-bit value gives at most 4294 here, so the text fits.
    char command[64];
    std::snprintf(command, sizeof command, "setbucket %s %d %d \n", search_type == 1 ? "linear" : "power2",
                  static_cast<int>(base / NS_PER_MS), static_cast<int>(step / NS_PER_MS));
    return change_buckets(__func__, command, false);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int VSK_SD_Get_Bucket(uint16_t type, uint16_t* search_type, uint32_t* base, uint32_t* step,
                                            uint64_t* values) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!initialized(__func__))
        return SD_ERROR_LIB_NOT_INIT;
    if (search_type == nullptr || base == nullptr || step == nullptr || values == nullptr) {
        libvoska_syslog(LOG_SANDIAG, "%s - missing argument", __func__);
        return SD_ERROR_ARG_MISSING;
    }
    if (!latency_type(__func__, type))
        return SD_ERROR_NOT_SUPPORTED;
    // Kept outside the block below, so that the locks cover just the reading of the attribute;
    // parsing and logging come after they are released.
    std::optional<std::string> text;
    std::string dir;
    {
        const int rc = get_sd_lock();
        if (rc != SD_OK)
            return rc;
        sd_guard sd(true);
        // One host is enough, because VSK_SD_Set_Bucket writes the same setting to each of them.
        // The pointer cannot be null here: get_sd_lock refuses when the host list is empty.
        vsk_host* first = vsk_host_list.get();
        if (get_host_lock(first) != 0)
            return SD_ERROR_GENERIC;
        vsk_host_guard held(first);
        dir = host_dir(first->id);
        text = read_ctrl(dir);
    }
    const std::string attr = attr_name(STAT_CTRL);
    if (!text) {
        libvoska_syslog(LOG_SANDIAG, "%s - not supported - %s in %s", __func__, attr.c_str(), dir.c_str());
        return SD_ERROR_NOT_SUPPORTED;
    }
    const vsk_sd_ctrl c = vsk_sd_parse_ctrl(*text);
    auto parse_error = [&] {
        libvoska_syslog(LOG_ERROR, "%s - error parsing %s in %s", __func__, attr.c_str(), dir.c_str());
        return SD_ERROR_GENERIC;
    };
    if (!c.has_type)
        return parse_error();
    if (c.type == "No Bucket") {
        libvoska_syslog(LOG_SANDIAG, "%s - bucket not set", __func__);
        return SD_ERROR_BUCKET_NOTSET;
    }
    if (c.type != "linear" && c.type != "power2")
        return parse_error();
    *search_type = c.type == "linear" ? 1 : 2;
    // Outputs are filled as the parsing goes on, so after SD_ERROR_GENERIC some of them may
    // already have new values; a caller should use them just with SD_OK.
    if (!c.has_base || !c.has_step)
        return parse_error();
    *base = c.base * NS_PER_MS;
    *step = c.step * NS_PER_MS;
    // Turns the bounds into nanoseconds and sets the missing ones to 0, so the array is fully
    // written even when the short list makes the call fail right after.
    for (uint32_t i = 0; i < SD_MAX_BUCKETS; ++i)
        values[i] = i < c.bounds_count ? c.bounds[i] * NS_PER_MS : 0;
    if (!c.has_line2 || c.bounds_count < SD_MAX_BUCKETS)
        return parse_error();
    return SD_OK;
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int VSK_SD_Destroy_Bucket(uint16_t type) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!initialized(__func__))
        return SD_ERROR_LIB_NOT_INIT;
    if (!latency_type(__func__, type))
        return SD_ERROR_NOT_SUPPORTED;
    // The flag makes the checking pass ask for an existing bucket on each port, so one port
    // without a bucket refuses the command for them all.
    return change_buckets(__func__, "destroybucket\n", true);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int VSK_SD_Start_Data_Collection(uint32_t board_id, HBA_WWN port_id, uint16_t type, void*) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return collection(__func__, collection_op::start, board_id, port_id, type);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int VSK_SD_Stop_Data_Collection(uint32_t board_id, HBA_WWN port_id, uint16_t type) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return collection(__func__, collection_op::stop, board_id, port_id, type);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int VSK_SD_Reset_Data_Collection(uint32_t board_id, HBA_WWN port_id, uint16_t type) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return collection(__func__, collection_op::reset, board_id, port_id, type);
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT int VSK_SD_Get_Data(uint32_t board_id, HBA_WWN port_id, uint16_t type, uint16_t* target,
                                          uint32_t buf_size, SD_IO_Latency_Response* buff) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!initialized(__func__))
        return SD_ERROR_LIB_NOT_INIT;
    if (!latency_type(__func__, type))
        return SD_ERROR_NOT_SUPPORTED;
    if (buff == nullptr || target == nullptr) {
        libvoska_syslog(LOG_SANDIAG, "%s - missing argument", __func__);
        return SD_ERROR_ARG_MISSING;
    }
    // Keeps the SD lock over the whole run of reads, so another caller of the library cannot reset
    // or stop the collection between two records.
    port_call call;
    if (const int rc = call.open(__func__, board_id, port_id, false); rc != SD_OK)
        return rc;
    const uint32_t target_no = call.target;
    *target = 0;
    // The buffer size is in bytes and rounds down: room for two and a half entries gives 2. Sizes
    // of 2^31 and above look negative and give no room.
    uint32_t room = static_cast<int32_t>(buf_size) > 0 ? buf_size / sizeof(SD_IO_Latency_Response) : 0;
    const std::string dir = host_dir(target_no);
    const std::string attr = attr_name(STAT_DATA);
    char rec[SD_RECORD_SIZE];
    // An attribute that cannot be opened is a failed read, not an empty one.
    int n = vsk_sysfs_test_file(dir.c_str(), attr.c_str()) ? read_record(dir, attr, 0, rec) : -1;
    if (n < 0) {
        libvoska_syslog(LOG_ERROR, "%s - error reading %s in %s at offset %ld size %d", __func__, attr.c_str(),
                        dir.c_str(), 0L, static_cast<int>(SD_RECORD_SIZE));
        return SD_ERROR_GENERIC;
    }
    // Less than a full record at offset 0 means there is no record: the call succeeds with *target
    // at 0.
    if (static_cast<size_t>(n) < SD_RECORD_SIZE) {
        libvoska_syslog(LOG_SANDIAG, "%s - no targets (ok) at %s in %s", __func__, attr.c_str(), dir.c_str());
        return SD_OK;
    }
    auto parse_error = [&] {
        libvoska_syslog(LOG_ERROR, "%s - error parsing %s in %s", __func__, attr.c_str(), dir.c_str());
        return SD_ERROR_GENERIC;
    };
    size_t k = 0;
    // On entry to each round rec already holds the record to parse; the next one is read at the
    // end. A short read means that was the last and ends with SD_OK, even if it filled the last
    // free entry.
    for (SD_IO_Latency_Response* entry = buff; room > 0; ++entry, --room) {
        if (vsk_sd_parse_record(std::string_view(rec, sizeof rec), *entry) != 0)
            return parse_error();
        ++*target;
        n = read_record(dir, attr, ++k, rec);
        // The entries filled so far stay in the buffer, and *target says how many there are.
        if (n < 0)
            return parse_error();
        if (static_cast<size_t>(n) < SD_RECORD_SIZE)
            return SD_OK;
    }
    // No room left while records remain: count them.
    do {
        // rec holds a record that found no room, hence count first and read after. With room for 2
        // and 5 records present, the loop above leaves *target at 2 and this one brings it to 5,
        // so the caller learns how many entries to provide. A failed read merely ends the count.
        ++*target;
        n = read_record(dir, attr, ++k, rec);
    } while (n >= 0 && static_cast<size_t>(n) == SD_RECORD_SIZE);
    libvoska_syslog(LOG_SANDIAG, "%s - more data available in %s in %s buff_size %d", __func__, attr.c_str(),
                    dir.c_str(), static_cast<int>(buf_size));
    return SD_ERROR_MORE_DATA_AVAILABLE;
} catch (...) {
    return vsk_entry_failure(SD_ERROR_GENERIC);
}

extern "C" VSK_EXPORT void get_parm_sdapi(char* out, char* parm) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (out == nullptr)
        return;
    // The size is passed as 256, so out has to point at that many bytes; a null parm is treated as
    // an empty word.
    get_parm_util(out, 256, parm != nullptr ? parm : "");
} catch (...) {
    vsk_entry_failure();
}
