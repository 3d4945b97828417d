// The keyword spotters: the built-in configuration per language and one record per
// language with its spotter, stream and flags.
#include "kws_engine.h"

#include "sherpa_onnx_kws.h"
#include "voice_audio.h"

#include <cstdio>
#include <cstring>

struct kws_spotter_t {
    const SherpaOnnxKeywordSpotter *spotter;
    const SherpaOnnxOnlineStream *stream;
    int lang;
    int ready;
};

static struct {
    kws_spotter_t spotters[KWS_LANG_COUNT];
} kws;

static const kws_config_t KWS_CONFIGS[KWS_LANG_COUNT] = {
    {KWS_MODEL_ROOT "/zh/encoder.onnx", KWS_MODEL_ROOT "/zh/decoder.onnx", KWS_MODEL_ROOT "/zh/joiner.onnx",
     KWS_MODEL_ROOT "/zh/tokens.txt", "", "", KWS_MODEL_ROOT "/keywords_zh.txt"},
    {KWS_MODEL_ROOT "/en/encoder.onnx", KWS_MODEL_ROOT "/en/decoder.onnx", KWS_MODEL_ROOT "/en/joiner.onnx",
     KWS_MODEL_ROOT "/en/tokens.txt", KWS_MODEL_ROOT "/en/bpe.model", "bpe", KWS_MODEL_ROOT "/keywords_en.txt"},
};

static const kws_config_t *kws_config_of(int lang)
{
    return &KWS_CONFIGS[lang];
}

const char *kws_lang_name(int lang)
{
    return lang == KWS_LANG_ZH ? "中文" : "English";
}

static int kws_create(int lang)
{
    const kws_config_t *cfg = kws_config_of(lang);
    SherpaOnnxKeywordSpotterConfig c;
    memset(&c, 0, sizeof c);
    c.feat_config.sample_rate = VOICE_MODEL_RATE;
    c.feat_config.feature_dim = 80;
    c.model_config.transducer.encoder = cfg->encoder;
    c.model_config.transducer.decoder = cfg->decoder;
    c.model_config.transducer.joiner = cfg->joiner;
    c.model_config.tokens = cfg->tokens;
    c.model_config.num_threads = 1;
    c.model_config.provider = "cpu";
    c.model_config.debug = 0;
    c.model_config.model_type = "zipformer2";
    if (*cfg->modeling_unit)
        c.model_config.modeling_unit = cfg->modeling_unit;
    if (*cfg->bpe_vocab)
        c.model_config.bpe_vocab = cfg->bpe_vocab;
    c.max_active_paths = 4;
    c.num_trailing_blanks = 1;
    c.keywords_score = 1.0f;
    c.keywords_threshold = 0.03f;
    c.keywords_file = cfg->keywords_file;

    kws_spotter_t *s = &kws.spotters[lang];
    s->lang = lang;
    s->spotter = SherpaOnnxCreateKeywordSpotter(&c);
    if (!s->spotter) {
        fprintf(stderr, "[KWS] %s 引擎创建失败\n", kws_lang_name(lang));
        return -1;
    }
    s->stream = SherpaOnnxCreateKeywordStream(s->spotter);
    if (!s->stream) {
        fprintf(stderr, "[KWS] %s stream 创建失败\n", kws_lang_name(lang));
        SherpaOnnxDestroyKeywordSpotter(s->spotter);
        s->spotter = nullptr;
        return -1;
    }
    s->ready = 1;
    printf("[KWS] %s 引擎就绪  关键词: %s\n", kws_lang_name(lang), cfg->keywords_file);
    return 0;
}

int kws_init()
{
    memset(&kws, 0, sizeof kws);
    if (kws_create(KWS_LANG_ZH) != 0)
        return -1;
    if (!*kws_config_of(KWS_LANG_EN)->encoder) {
        printf("[KWS] 未提供英文模型路径，英文唤醒词检测已禁用\n");
        return 0;
    }
    if (kws_create(KWS_LANG_EN) != 0) {
        kws_destroy();
        return -1;
    }
    return 0;
}

void kws_destroy()
{
    for (kws_spotter_t &s : kws.spotters) {
        if (s.stream)
            SherpaOnnxDestroyOnlineStream(s.stream);
        if (s.spotter)
            SherpaOnnxDestroyKeywordSpotter(s.spotter);
        s.stream = nullptr;
        s.spotter = nullptr;
        s.ready = 0;
    }
}

int kws_feed(int lang, const float *samples, size_t n, char *keyword, size_t size)
{
    kws_spotter_t *s = &kws.spotters[lang];
    if (!s->ready)
        return 0;
    SherpaOnnxOnlineStreamAcceptWaveform(s->stream, VOICE_MODEL_RATE, samples, (int32_t)n);
    while (SherpaOnnxIsKeywordStreamReady(s->spotter, s->stream))
        SherpaOnnxDecodeKeywordStream(s->spotter, s->stream);
    const SherpaOnnxKeywordResult *r = SherpaOnnxGetKeywordResult(s->spotter, s->stream);
    int found = 0;
    if (r && r->keyword && r->keyword[0]) {
        size_t cap = size - 1 < KWS_KEYWORD_MAX ? size - 1 : KWS_KEYWORD_MAX;
        snprintf(keyword, cap + 1, "%s", r->keyword);
        found = 1;
    }
    if (r)
        SherpaOnnxDestroyKeywordResult(r);
    return found;
}

void kws_reset(int lang)
{
    kws_spotter_t *s = &kws.spotters[lang];
    if (s->ready)
        SherpaOnnxResetKeywordStream(s->spotter, s->stream);
}
