// Keyword spotting of sherpa-onnx's C interface: the records and calls the voice
// daemon uses, declared with the layout of the pinned library (2.0.3). The library
// reads whole records, so every field up to the end must be here, also unused ones.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct SherpaOnnxOnlineTransducerModelConfig {
    const char *encoder;
    const char *decoder;
    const char *joiner;
};

struct SherpaOnnxOnlineParaformerModelConfig {
    const char *encoder;
    const char *decoder;
};

// One model file: zipformer2 CTC, NeMo CTC and T-one CTC models.
struct SherpaOnnxOnlineSingleModelConfig {
    const char *model;
};

struct SherpaOnnxOnlineModelConfig {
    SherpaOnnxOnlineTransducerModelConfig transducer;
    SherpaOnnxOnlineParaformerModelConfig paraformer;
    SherpaOnnxOnlineSingleModelConfig zipformer2_ctc;
    const char *tokens;
    int32_t num_threads;
    const char *provider;
    int32_t debug; // 1 prints the configuration when a spotter is made
    const char *model_type;
    const char *modeling_unit; // "cjkchar", "bpe" or "cjkchar+bpe"
    const char *bpe_vocab;
    const char *tokens_buf; // tokens from memory instead of the file when not null
    int32_t tokens_buf_size;
    SherpaOnnxOnlineSingleModelConfig nemo_ctc;
    SherpaOnnxOnlineSingleModelConfig t_one_ctc;
};

struct SherpaOnnxFeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

struct SherpaOnnxKeywordSpotterConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOnlineModelConfig model_config;
    int32_t max_active_paths;
    int32_t num_trailing_blanks;
    float keywords_score;
    float keywords_threshold;
    const char *keywords_file;
    const char *keywords_buf; // keywords from memory instead of the file when not null
    int32_t keywords_buf_size;
};

struct SherpaOnnxKeywordResult {
    const char *keyword; // the label of the keyword heard, "" when none
    const char *tokens;
    const char *const *tokens_arr;
    int32_t count;
    float *timestamps;
    float start_time;
    const char *json;
};

// x86-64 layout of the pinned library; on the 32-bit device the pointers halve.
static_assert(sizeof(void *) != 8 || sizeof(SherpaOnnxOnlineModelConfig) == 136, "model config layout");
static_assert(sizeof(void *) != 8 || offsetof(SherpaOnnxOnlineModelConfig, tokens) == 48, "tokens at 48");
static_assert(sizeof(void *) != 8 || offsetof(SherpaOnnxOnlineModelConfig, debug) == 72, "debug at 72");
static_assert(sizeof(void *) != 8 || offsetof(SherpaOnnxOnlineModelConfig, nemo_ctc) == 120, "nemo_ctc at 120");
static_assert(sizeof(void *) != 8 || sizeof(SherpaOnnxKeywordSpotterConfig) == 184, "spotter config layout");
static_assert(sizeof(void *) != 8 || offsetof(SherpaOnnxKeywordSpotterConfig, max_active_paths) == 144,
              "max_active_paths at 144");
static_assert(sizeof(void *) != 8 || offsetof(SherpaOnnxKeywordSpotterConfig, keywords_file) == 160,
              "keywords_file at 160");
// The same records on the 32-bit device: every field 4 bytes.
static_assert(sizeof(void *) != 4 || sizeof(SherpaOnnxOnlineModelConfig) == 68, "model config layout");
static_assert(sizeof(void *) != 4 || offsetof(SherpaOnnxOnlineModelConfig, tokens) == 24, "tokens at 24");
static_assert(sizeof(void *) != 4 || offsetof(SherpaOnnxOnlineModelConfig, debug) == 36, "debug at 36");
static_assert(sizeof(void *) != 4 || offsetof(SherpaOnnxOnlineModelConfig, nemo_ctc) == 60, "nemo_ctc at 60");
static_assert(sizeof(void *) != 4 || sizeof(SherpaOnnxKeywordSpotterConfig) == 104, "spotter config layout");
static_assert(sizeof(void *) != 4 || offsetof(SherpaOnnxKeywordSpotterConfig, max_active_paths) == 76,
              "max_active_paths at 76");
static_assert(sizeof(void *) != 4 || offsetof(SherpaOnnxKeywordSpotterConfig, keywords_file) == 92,
              "keywords_file at 92");
static_assert(offsetof(SherpaOnnxKeywordResult, keyword) == 0, "keyword first");

struct SherpaOnnxKeywordSpotter; // opaque
struct SherpaOnnxOnlineStream;   // opaque

const char *SherpaOnnxGetVersionStr();

// Null when the configuration is invalid (a missing model or keywords file).
const SherpaOnnxKeywordSpotter *SherpaOnnxCreateKeywordSpotter(const SherpaOnnxKeywordSpotterConfig *config);
void SherpaOnnxDestroyKeywordSpotter(const SherpaOnnxKeywordSpotter *spotter);

const SherpaOnnxOnlineStream *SherpaOnnxCreateKeywordStream(const SherpaOnnxKeywordSpotter *spotter);
void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream *stream);
// Samples in [-1, 1] at sample_rate (resampled inside when it differs from the model's).
void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream *stream, int32_t sample_rate,
                                          const float *samples, int32_t n);

int32_t SherpaOnnxIsKeywordStreamReady(const SherpaOnnxKeywordSpotter *spotter,
                                       const SherpaOnnxOnlineStream *stream);
void SherpaOnnxDecodeKeywordStream(const SherpaOnnxKeywordSpotter *spotter, const SherpaOnnxOnlineStream *stream);
void SherpaOnnxResetKeywordStream(const SherpaOnnxKeywordSpotter *spotter, const SherpaOnnxOnlineStream *stream);

// Freed with SherpaOnnxDestroyKeywordResult.
const SherpaOnnxKeywordResult *SherpaOnnxGetKeywordResult(const SherpaOnnxKeywordSpotter *spotter,
                                                          const SherpaOnnxOnlineStream *stream);
void SherpaOnnxDestroyKeywordResult(const SherpaOnnxKeywordResult *result);
}
