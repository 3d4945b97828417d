// Vendor-storage identity strings: one setter and one getter per item, the device-info
// block, and the start-up initialisation of the product identity and the radio bridge's
// firmware version.
#include "vendor_storage.h"

#include <cstdio>
#include <cstring>

// Getters always terminate: a stored item as long as the buffer loses its last byte.
static int vendor_read_string(uint16_t id, char *buffer, int length)
{
    int rc = vendor_read_zeroed(id, buffer, length);
    if (buffer && length > 0)
        buffer[length - 1] = '\0';
    return rc;
}

#define VENDOR_STRING_ITEM(name, id, max)                                                            \
    int vq_vendor_write_##name(const char *text) { return vendor_write_string(id, text, max); }      \
    int vq_vendor_read_##name(char *buffer, int length) { return vendor_read_string(id, buffer, length); }

VENDOR_STRING_ITEM(device_sn, VENDOR_ID_DEVICE_SN, 32)
VENDOR_STRING_ITEM(product_model, VENDOR_ID_PRODUCT_MODEL, 32)
VENDOR_STRING_ITEM(hw_version, VENDOR_ID_HW_VERSION, 16)
VENDOR_STRING_ITEM(mfg_date, VENDOR_ID_MFG_DATE, 16)
VENDOR_STRING_ITEM(factory, VENDOR_ID_FACTORY, 32)
VENDOR_STRING_ITEM(id21, VENDOR_ID_21, 64)
VENDOR_STRING_ITEM(station, VENDOR_ID_STATION, 32)
VENDOR_STRING_ITEM(id23, VENDOR_ID_23, 64)
VENDOR_STRING_ITEM(product_name, VENDOR_ID_PRODUCT_NAME, 32)
VENDOR_STRING_ITEM(fw_version, VENDOR_ID_FW_VERSION, 32)
VENDOR_STRING_ITEM(batch, VENDOR_ID_BATCH, 32)
VENDOR_STRING_ITEM(region, VENDOR_ID_REGION, 16)
VENDOR_STRING_ITEM(ctei, VENDOR_ID_CTEI, 32)
VENDOR_STRING_ITEM(esp82_ver, VENDOR_ID_ESP82_VER, 16)

int vq_vendor_read_device_info(vendor_device_info_t *info)
{
    if (!info)
        return -1;
    memset(info, 0, sizeof *info);
    vq_vendor_read_device_sn(info->sn, sizeof info->sn);
    vq_vendor_read_product_model(info->model, sizeof info->model);
    vq_vendor_read_hw_version(info->hw_version, sizeof info->hw_version);
    vq_vendor_read_mfg_date(info->mfg_date, sizeof info->mfg_date);
    vq_vendor_read_factory(info->factory, sizeof info->factory);
    vq_vendor_read_station(info->station, sizeof info->station);
    vq_vendor_read_product_name(info->product_name, sizeof info->product_name);
    vq_vendor_read_fw_version(info->fw_version, sizeof info->fw_version);
    vq_vendor_read_batch(info->batch, sizeof info->batch);
    vq_vendor_read_region(info->region, sizeof info->region);
    vq_vendor_read_ctei(info->ctei, sizeof info->ctei);
    return 0;
}

int vq_vendor_init_esp82_ver()
{
    char ver[16];
    if (vq_vendor_read_esp82_ver(ver, sizeof ver) == 0 && ver[0] != '\0') {
        printf("[VENDOR] ESP82 fw ver already set: %s\n", ver);
        return 0;
    }
    printf("[VENDOR] ESP82 fw ver empty, writing factory default 0.0\n");
    return vq_vendor_write_esp82_ver(VENDOR_ESP82_VER_DEFAULT);
}

// Writes want into a string item when the stored text differs; -1 when the write failed.
static int vendor_init_string(uint16_t id, const char *want, const char *label)
{
    char have[64];
    if (vendor_read_string(id, have, sizeof have) == 0 && strcmp(have, want) == 0)
        return 0;
    if (vendor_write_string(id, want, 32) != 0) {
        fprintf(stderr, "[VENDOR] %s init FAILED\n", label);
        return -1;
    }
    printf("[VENDOR] %s initialized: %s\n", label, want);
    return 0;
}

int vq_vendor_init_product_identity()
{
    int model = vendor_init_string(VENDOR_ID_PRODUCT_MODEL, VENDOR_PRODUCT_MODEL, "product_model");
    int name = vendor_init_string(VENDOR_ID_PRODUCT_NAME, VENDOR_PRODUCT_NAME, "product_name ");
    return model != 0 || name != 0 ? -1 : 0;
}
