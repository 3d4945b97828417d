// Keyword spotters of the voice daemon: the built-in configuration of the Chinese and
// the English spotter (sherpa-onnx), their creation, feeding and stream resets.
#pragma once
#include <cstddef>

#define KWS_MODEL_ROOT "/oem/usr/kws_models"
#define KWS_KEYWORD_MAX 127

typedef enum {
    KWS_LANG_ZH = 0,
    KWS_LANG_EN = 1,
    KWS_LANG_COUNT,
} kws_lang_t;

struct kws_config_t {
    const char *encoder;
    const char *decoder;
    const char *joiner;
    const char *tokens;
    const char *bpe_vocab;     // "" when the model has none
    const char *modeling_unit; // "" for the model's default
    const char *keywords_file;
};

// "中文" or "English".
const char *kws_lang_name(int lang);

// Makes the Chinese spotter, then the English one when its encoder path is set; logs
// each step. 0, or -1 with nothing left made.
int kws_init();
// Destroys every stream and spotter.
void kws_destroy();
// Feeds 16 kHz samples to lang's stream, decodes while it is ready and fetches the
// result: 1 with keyword set (at most KWS_KEYWORD_MAX characters), else 0.
int kws_feed(int lang, const float *samples, size_t n, char *keyword, size_t size);
void kws_reset(int lang);
