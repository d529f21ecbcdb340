/*
 * Turns the number in a request's first parameter into a call through one table, and implements
 * most of the handlers that table lists. DispatchAction checks the number and, for entries that
 * change the box, where the request came from, then runs the handler and passes its result back.
 * The handlers share standard output as the answer, so what they print and the result they return
 * have to agree. Those that set values copy the parameters out, check them and then save, in that
 * order.
 */
#include "actions.h"

#include "board.h"
#include "config_ops.h"
#include "distance_mode.h"
#include "page_values.h"
#include "request_origin.h"
#include "status_action.h"
#include "trace.h"
#include "web_password.h"
#include "web_password_action.h"

#include "json_ptr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

enum Effect { READS, CHANGES };

struct Action {
    ActionFunc run;
    TraceFile trace;  // a trace file kept open while the action runs, or TRACE_MAIN
    Effect effect;    // what changes the box is refused to pages of other sites
};

// The position in this table is the number a request sends, so an entry added or removed in the
// middle renumbers all that follow.
const Action kActions[] = {
    {network_get_ip_all, TRACE_MAIN, READS},
    {network_set_ip_all, TRACE_MAIN, CHANGES},
    {network_get_res, TRACE_MAIN, READS},
    {network_set_res, TRACE_MAIN, CHANGES},
    {network_get_system_info, TRACE_MAIN, READS},
    {network_reset_dev, TRACE_MAIN, CHANGES},
    {network_system_update_info, TRACE_MAIN, CHANGES},
    {network_system_update_info_state, TRACE_INSTALL, CHANGES},
    {network_reboot_dev, TRACE_MAIN, CHANGES},
    // The page's own, beyond the nine above; 9 stays unknown, as it always was.
    {nullptr, TRACE_MAIN, READS},
    {network_get_status, TRACE_MAIN, READS},
    {network_set_web_password, TRACE_MAIN, CHANGES},
    {network_check_values, TRACE_MAIN, READS},
};
const int kActionCount = sizeof(kActions) / sizeof(kActions[0]);

bool Exists(const char *boxPath)
{
    return access(BoardPath(boxPath).c_str(), F_OK) == 0;
}

// Copies the value into a record field; false when it does not fit.
bool Fits(const char *value, char *field, size_t size)
{
    // The terminator needs a byte too: a 16-byte field takes at most 15 characters.
    if (strlen(value) >= size)
        return false;
    strcpy(field, value);
    return true;
}

} // namespace

// Returns what system() returns, a wait status and not the plain exit code: on Linux a command
// that exits with 1 gives 256.
int BoxShell(const char *command)
{
    // The child writes to the same descriptor but not through this process's buffer; without the
    // flush its output could come out ahead of text printed earlier.
    fflush(stdout);
    return system(BoardCommand(command).c_str());
}

int DispatchAction(const stQuery_t *query)
{
    if (query->count < 1 || strcmp(query->para[0].name, "info_select_idx") != 0)
        return -1;
    int index = atoi(query->para[0].value);
    // With 13 entries, 0 to 12 are in range; 9 passes the range test and is stopped by its null
    // function.
    if (index < 0 || index >= kActionCount || kActions[index].run == nullptr)
        return -1;
    const Action &action = kActions[index];
    std::string why;
    // This comes before the trace file is opened and the action run, so a refused request leaves
    // nothing to undo.
    if (action.effect == CHANGES && RequestFromOtherSite(&why)) {
        TraceWrite(TRACE_MAIN, "refused action %d: %s\n", index, why.c_str());
        fprintf(stderr, "webconf: refused action %d: %s\n", index, why.c_str());
        return -1;
    }
    if (action.trace != TRACE_MAIN)
        TraceOpen(action.trace);
    int rc = action.run(query);
    if (action.trace != TRACE_MAIN)
        TraceClose(action.trace);
    return rc;
}

int network_get_ip_all(const stQuery_t *)
{
    char answer[512];
    // The answer is printed just on success, which 1 reports; on -1 nothing has been printed ahead
    // of the program's "Failed".
    int rc = get_network_info(answer, sizeof(answer)) == 0 ? 1 : -1;
    if (rc == 1)
        fputs(answer, stdout);
    TraceWrite(TRACE_MAIN, "main() get ip all ret=%d\n", rc);
    return rc;
}

int network_set_ip_all(const stQuery_t *query)
{
    // The order matters: values[i] belongs to kNames[i], and the indices below rely on it.
    static const char *const kNames[] = {"ipv4_addr", "ipv4_mask", "ipv4_gateway", "ipv4_mac",
                                         "TX_ip", "stream_chn", "network_mod"};
    char values[7][PARA_FIELD_SIZE];
    if (para_str_des(query, kNames, 7, values) != 0)
        return -1;
    stNetInfo_t record = {};
    if (!Fits(values[0], record.ip, sizeof(record.ip)) ||
        !Fits(values[1], record.netmask, sizeof(record.netmask)) ||
        !Fits(values[2], record.gateway, sizeof(record.gateway)) ||
        !Fits(values[3], record.mac, sizeof(record.mac)) ||
        !Fits(values[4], record.tx_ip, sizeof(record.tx_ip)))
        return -1;
    record.stream_id = atoi(values[5]);
    record.network_mod = atoi(values[6]);
    TraceWrite(TRACE_MAIN,
               "\n network_set_ip_all ip=%s,netmask=%s,gateway=%s,mac=%s,tx_ip=%s,"
               "stream_chn=%d,network_mod=%d\n",
               record.ip, record.netmask, record.gateway, record.mac, record.tx_ip,
               record.stream_id, record.network_mod);
    // What netinit would refuse at boot is refused here, by the rules the page checks
    // its fields with.
    if (CheckPageValues(kNames, values, 7) != 0)
        return -1;
    // Both lambdas hold record by reference, so they must run before this function returns.
    return EditAndSave([&] { return update_network_info(&record); },
                       [&] { WriteDistanceMode(record.network_mod); });
}

int network_get_res(const stQuery_t *)
{
    char answer[1024];
    if (get_image_resolution(answer, sizeof(answer)) != 0)
        return -1;
    fputs(answer, stdout);
    return 1;
}

int network_set_res(const stQuery_t *query)
{
    static const char *const kNames[] = {"Resolution"};
    char values[1][PARA_FIELD_SIZE];
    if (para_str_des(query, kNames, 1, values) != 0)
        return -1;
    TraceWrite(TRACE_MAIN, "res=%s \n", values[0]);
    // The check comes before atoi, which cannot report text that is not a number.
    if (CheckPageValues(kNames, values, 1) != 0)
        return -1;
    return EditAndSave([&] { return update_image_resolution(atoi(values[0])); });
}

int network_get_system_info(const stQuery_t *)
{
    TraceWrite(TRACE_MAIN, "%s \n", "network_get_system_info");
    char version[64];
    get_version_text(version, sizeof(version));
    TraceWrite(TRACE_MAIN, "get version= %s \n", version);

    Json answer(cJSON_CreateObject());
    // The new object belongs to answer's tree and is released with it, so info must not be deleted
    // separately.
    cJSON *info = cJSON_AddObjectToObject(answer.get(), "system_info");
    cJSON_AddStringToObject(info, "log_name", "debug_log_0.txt");
    cJSON_AddStringToObject(info, "dev_version", Unquoted(version).c_str());
    JsonText text(cJSON_PrintUnformatted(answer.get()));
    if (text != nullptr)
        fputs(text.get(), stdout);

    // A missing log is skipped, and a failed copy does not change the result, since the JSON has
    // already been printed.
    if (Exists("/customer/debug_log_0.txt"))
        BoxShell("cp /customer/debug_log_0.txt /tmp/app/web/www/");
    if (Exists("/customer/debug_log_1.txt"))
        BoxShell("cp /customer/debug_log_1.txt /tmp/app/web/www/");
    return 1;
}

int network_reset_dev(const stQuery_t *)
{
    // The defaults replace the file whole, as every save does: copied in place, the
    // file would be empty or half written for a moment, for a reader or a power cut.
    std::ifstream defaults(BoardPath("/customer/device_config_default.ini"), std::ios::binary);
    std::stringstream text;
    // Streaming a buffer that yields no characters sets the fail bit, so an empty defaults file
    // ends here as a missing one does, before the configuration is replaced.
    if (!defaults || !(text << defaults.rdbuf()) || WriteConfigFile(text.str()) != 0)
        return -1;
    // The defaults have no password, and a forgotten one must not outlive them.
    WebPasswordClear();
    return 0;
}

int network_reboot_dev(const stQuery_t *)
{
    fputs(save_config() == 0 ? "OK" : "Failed", stdout);
    // The answer has to leave the buffer before the reboot, which could otherwise end the process
    // with the text unsent.
    fflush(stdout);
    // Asks the kernel to write out cached file data, the configuration just saved included, before
    // the restart.
    sync();
    return BoardReboot() == 0 ? 0 : -1;
}
