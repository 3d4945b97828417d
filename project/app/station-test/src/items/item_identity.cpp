// Identity items: SN (0x12), Firmware Info (0x13) and HW Version (0x14) read, write
// or check their vendor-storage strings.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "item_util.h"
#include "items.h"
#include "vendor_storage.h"

// The three items follow one scheme: op 2 writes, op 3 checks and any other op reads. A successful
// write answers with a single 0 byte, a check that reaches its verdict answers with a status byte
// first, and a read answers with bare text. The two identity helpers bound the incoming text and
// build the answers that carry text. A check that fails still returns 0; -1 marks unusable input
// or a storage call that failed where its result is tested.
#define HW_WHITELIST "/factory/hw_whitelist.txt"
#define FW_WRITE_MAX 512

// Payload bytes 1..32 as a terminated text; false for another length.
static bool identity_payload_text(const test_ctx_t *ctx, char out[33])
{
    // The upper limit of 32 leaves the last of the 33 bytes for the terminator.
    if (!ctx->payload || ctx->payload_len < 1 || ctx->payload_len > 32)
        return false;
    memcpy(out, ctx->payload, ctx->payload_len);
    out[ctx->payload_len] = '\0';
    return true;
}

static void identity_resp(test_ctx_t *ctx, int status, const char *text)
{
    size_t n = 0;
    // A negative status leaves the status byte out: "AB" with -1 is sent as 41 42, with 1 as 01 41
    // 42.
    if (status >= 0)
        ctx->resp[n++] = (uint8_t)status;
    size_t len = strlen(text);
    memcpy(ctx->resp + n, text, len);
    ctx->resp_len = (uint32_t)(n + len);
}

static int sn_run(const test_item_t *, test_ctx_t *ctx)
{
    char sn[33] = "";
    char detail[TEST_DETAIL_MAX];
    if (ctx->op == 2) {
        if (!identity_payload_text(ctx, sn)) {
            test_set_result(ctx, FAIL, "SN 长度非法", "1..32 ASCII bytes");
            return -1;
        }
        test_progress(ctx, 50, "写入 SN=%s", sn);
        if (vq_vendor_write_device_sn(sn) != 0) {
            test_set_result(ctx, FAIL, "SN 写入失败", "factory1.conf 不可写 / 非 root");
            return -1;
        }
        snprintf(detail, sizeof detail, "SN <- %s", sn);
        ctx->resp[0] = 0x00;
        ctx->resp_len = 1;
        test_set_result(ctx, PASS, "SN 写入 OK", detail);
        return 0;
    }
    // The check and the plain read both need the stored SN, so they share this read and its
    // failure exit.
    if (vq_vendor_read_device_sn(sn, sizeof sn) != 0) {
        test_set_result(ctx, FAIL, "SN 读取失败", "vendor_storage 读取失败");
        return -1;
    }
    size_t len = strlen(sn);
    snprintf(detail, sizeof detail, "SN=%s (%zuB)", sn, len);
    if (ctx->op == 3) {
        // "SN000000000" has 11 characters and would pass the length test, so it is excluded by
        // name as the value of an unwritten SN.
        bool valid = len >= 6 && len <= 32 && strcmp(sn, "SN000000000") != 0;
        identity_resp(ctx, valid ? 0x00 : 0x01, sn);
        test_set_result(ctx, valid ? PASS : FAIL, valid ? "SN 合法" : "SN 非法/未写入", detail);
    } else {
        identity_resp(ctx, -1, sn);
        test_set_result(ctx, PASS, "SN 读取 OK", detail);
    }
    return 0;
}

static int fw_write(test_ctx_t *ctx)
{
    if (!ctx->payload || ctx->payload_len == 0) {
        test_set_result(ctx, FAIL, "WRITE payload 为空", nullptr);
        return -1;
    }
    // A longer payload is cut to 512 bytes, not rejected, so a line that crosses the limit loses
    // its tail.
    size_t n = ctx->payload_len > FW_WRITE_MAX ? FW_WRITE_MAX : ctx->payload_len;
    std::string text((const char *)ctx->payload, n);
    int written = 0;
    size_t pos = 0;
    // Splits at CR or LF. With "fw=1\r\nregion=EU" the lines are "fw=1", an empty one between CR
    // and LF, and "region=EU". The empty one has no '=' and is skipped. The last line needs no
    // line end: end becomes the text size, pos goes one past it and the loop stops.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Only the first '=' splits the line, so a value may contain more of them. Keys are
        // compared exactly, with no blanks removed: "fw =1" has the key "fw " and is ignored.
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // The comparison is evaluated before the addition and yields 1 or 0, so written counts the
        // fields that were stored, not the lines that were seen.
        if (key == "fw")
            written += vq_vendor_write_fw_version(value.c_str()) == 0;
        else if (key == "region")
            written += vq_vendor_write_region(value.c_str()) == 0;
        else
            stn_log_w("firmware WRITE: ignoring key '%s' (use SN/factory for product info)", key.c_str());
    }
    // Zero covers a payload without a known key as well as writes that all failed; one stored
    // field is enough to pass.
    if (written == 0) {
        test_set_result(ctx, FAIL, "未写入任何字段", "支持 key: fw, region");
        return -1;
    }
    char detail[TEST_DETAIL_MAX];
    snprintf(detail, sizeof detail, "wrote %d field(s)", written);
    ctx->resp[0] = 0x00;
    ctx->resp_len = 1;
    test_set_result(ctx, PASS, "固件版本字段写入 OK", detail);
    return 0;
}

static int fw_run(const test_item_t *, test_ctx_t *ctx)
{
    if (ctx->op == 2)
        return fw_write(ctx);
    // The results of the four reads are not tested. The buffers start empty instead, so a field
    // that was not filled shows up as an empty string, which the check counts as missing.
    char name[32] = "", model[32] = "", fw[32] = "", region[16] = "";
    const char *stage = ""; // no source fills the stage
    vq_vendor_read_product_name(name, sizeof name);
    vq_vendor_read_product_model(model, sizeof model);
    vq_vendor_read_fw_version(fw, sizeof fw);
    vq_vendor_read_region(region, sizeof region);
    char detail[TEST_DETAIL_MAX];
    if (ctx->op == 3) {
        // The stage has no source, so only the four stored fields are required.
        bool complete = name[0] && model[0] && fw[0] && region[0];
        snprintf(detail, sizeof detail, "name='%s' model='%s' stage='%s' fw='%s' region='%s'", name, model, stage,
                 fw, region);
        ctx->resp[0] = complete ? 0x00 : 0x01;
        ctx->resp_len = 1;
        test_set_result(ctx, complete ? PASS : FAIL, complete ? "固件版本字段完整" : "字段缺失", detail);
        return 0;
    }
    char text[TEST_RESP_MAX];
    int n = snprintf(text, sizeof text, "name=%s\nmodel=%s\nstage=%s\nfw=%s\nregion=%s\n", name, model, stage, fw,
                     region);
    // snprintf returns a negative number on an error; an empty response is sent then, so the
    // buffer's content is not used.
    identity_resp(ctx, -1, n > 0 ? text : "");
    snprintf(detail, sizeof detail, "name=%s model=%s stage=%s fw=%s region=%s", name, model, stage, fw, region);
    test_set_result(ctx, PASS, "固件版本读取 OK", detail);
    return 0;
}

static int hw_run(const test_item_t *, test_ctx_t *ctx)
{
    char hw[33] = "";
    char detail[TEST_DETAIL_MAX];
    if (ctx->op == 2) {
        if (!identity_payload_text(ctx, hw)) {
            test_set_result(ctx, FAIL, "hw_id 长度非法", "1..32 ASCII");
            return -1;
        }
        if (vq_vendor_write_hw_version(hw) != 0) {
            test_set_result(ctx, FAIL, "写入失败", nullptr);
            return -1;
        }
        snprintf(detail, sizeof detail, "hw_id <- %s", hw);
        ctx->resp[0] = 0x00;
        ctx->resp_len = 1;
        test_set_result(ctx, PASS, "hw_id 写入 OK", detail);
        return 0;
    }
    // The result is not tested here either: hw starts empty, and both branches below judge by
    // whether it holds text.
    vq_vendor_read_hw_version(hw, sizeof hw);
    if (ctx->op == 3) {
        bool adapted = false;
        std::vector<std::string> entries;
        // The whitelist decides only when the id is non-empty and the file exists and loads. An
        // entry must then equal the whole id, case included, unlike the flash item's substring
        // match.
        if (hw[0] && access(HW_WHITELIST, F_OK) == 0 && item_whitelist_load(HW_WHITELIST, entries) == 0) {
            for (const std::string &e : entries)
                adapted = adapted || e == hw;
        } else {
            // Without a usable list, any non-empty id counts as adapted; an empty id fails on this
            // path.
            adapted = hw[0] != '\0';
        }
        snprintf(detail, sizeof detail, "hw_id=%s whitelist=%s", hw[0] ? hw : "(empty)", HW_WHITELIST);
        identity_resp(ctx, adapted ? 0x00 : 0x01, hw);
        test_set_result(ctx, adapted ? PASS : FAIL, adapted ? "硬件版本适配" : "硬件版本未适配", detail);
        return 0;
    }
    identity_resp(ctx, -1, hw);
    snprintf(detail, sizeof detail, "hw_id=%s", hw);
    // A plain read of an empty id is a FAIL too, though it returns 0 and its response has length
    // 0.
    test_set_result(ctx, hw[0] ? PASS : FAIL, hw[0] ? "硬件版本读取 OK" : "hw_id 为空", detail);
    return 0;
}

const test_item_t item_sn = {0x12, "整机编号", "SN", 0, sn_run};
const test_item_t item_fw_info = {0x13, "固件版本", "Firmware Info", 0, fw_run};
const test_item_t item_hw_version = {0x14, "硬件版本", "HW Version", 0, hw_run};
