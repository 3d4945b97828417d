// Fake keyword-spotting library with the symbols of sherpa-onnx's C interface, for
// behaviour tests without a model: it checks that the model files exist, records the
// configuration and every call, and reports keywords from a script.
//   SHERPA_FAKE_RECORD  file that gets one line per call
//   SHERPA_FAKE_SCRIPT  lines "<keywords file> <n> <keyword>": after the n-th waveform a
//                       stream of that spotter accepted, its next result is keyword;
//                       "<keywords file> <n> hold <path>": that decode waits for path
//   SHERPA_FAKE_NO_STREAM  set: making a stream fails
#include "sherpa_onnx_kws.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct fake_script_line_t {
    std::string keywords_file;
    int chunk;
    std::string keyword; // empty for a hold
    std::string hold_path;
};

struct SherpaOnnxKeywordSpotter {
    std::string keywords_file;
    std::vector<fake_script_line_t> script;
};

struct SherpaOnnxOnlineStream {
    const SherpaOnnxKeywordSpotter *spotter;
    int accepted;     // waveforms since the stream was made
    int pending;      // 1 after a waveform until it is decoded
    std::string heard; // the keyword of the next result
};

static void fake_record(const std::string &line)
{
    const char *path = getenv("SHERPA_FAKE_RECORD");
    if (!path || !*path)
        return;
    FILE *f = fopen(path, "a");
    if (!f)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

static std::string fake_str(const char *s)
{
    return s ? s : "";
}

static std::string fake_base(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::vector<fake_script_line_t> fake_load_script(const std::string &keywords_file)
{
    std::vector<fake_script_line_t> lines;
    const char *path = getenv("SHERPA_FAKE_SCRIPT");
    if (!path || !*path)
        return lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        fake_script_line_t line;
        std::string third;
        if (!(words >> line.keywords_file >> line.chunk >> third))
            continue;
        if (line.keywords_file != keywords_file && line.keywords_file != fake_base(keywords_file))
            continue;
        if (third == "hold")
            words >> line.hold_path;
        else
            line.keyword = third;
        lines.push_back(line);
    }
    return lines;
}

extern "C" {

const char *SherpaOnnxGetVersionStr()
{
    return "fake";
}

const SherpaOnnxKeywordSpotter *SherpaOnnxCreateKeywordSpotter(const SherpaOnnxKeywordSpotterConfig *c)
{
    const SherpaOnnxOnlineModelConfig &m = c->model_config;
    char line[2048];
    snprintf(line, sizeof line,
             "create encoder=%s decoder=%s joiner=%s tokens=%s modeling_unit=%s bpe_vocab=%s model_type=%s "
             "provider=%s num_threads=%d debug=%d sample_rate=%d feature_dim=%d max_active_paths=%d "
             "num_trailing_blanks=%d keywords_score=%g keywords_threshold=%g keywords_file=%s",
             fake_str(m.transducer.encoder).c_str(), fake_str(m.transducer.decoder).c_str(),
             fake_str(m.transducer.joiner).c_str(), fake_str(m.tokens).c_str(), fake_str(m.modeling_unit).c_str(),
             fake_str(m.bpe_vocab).c_str(), fake_str(m.model_type).c_str(), fake_str(m.provider).c_str(),
             m.num_threads, m.debug, c->feat_config.sample_rate, c->feat_config.feature_dim, c->max_active_paths,
             c->num_trailing_blanks, c->keywords_score, c->keywords_threshold, fake_str(c->keywords_file).c_str());
    fake_record(line);
    const char *files[] = {m.transducer.encoder, m.transducer.decoder, m.transducer.joiner, m.tokens,
                           m.bpe_vocab, c->keywords_file};
    for (const char *f : files) {
        if (f && *f && access(f, F_OK) != 0) {
            fprintf(stderr, "fake sherpa-onnx: '%s' does not exist\n", f);
            fake_record("create-failed " + std::string(f));
            return nullptr;
        }
    }
    SherpaOnnxKeywordSpotter *s = new SherpaOnnxKeywordSpotter;
    s->keywords_file = fake_str(c->keywords_file);
    s->script = fake_load_script(s->keywords_file);
    return s;
}

void SherpaOnnxDestroyKeywordSpotter(const SherpaOnnxKeywordSpotter *spotter)
{
    if (!spotter)
        return;
    fake_record("destroy-spotter " + fake_base(spotter->keywords_file));
    delete spotter;
}

const SherpaOnnxOnlineStream *SherpaOnnxCreateKeywordStream(const SherpaOnnxKeywordSpotter *spotter)
{
    if (getenv("SHERPA_FAKE_NO_STREAM")) {
        fake_record("stream-failed " + fake_base(spotter->keywords_file));
        return nullptr;
    }
    return new SherpaOnnxOnlineStream{spotter, 0, 0, ""};
}

void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream *stream)
{
    if (!stream)
        return;
    fake_record("destroy-stream " + fake_base(stream->spotter->keywords_file));
    delete stream;
}

void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream *cs, int32_t sample_rate,
                                          const float *samples, int32_t n)
{
    SherpaOnnxOnlineStream *s = const_cast<SherpaOnnxOnlineStream *>(cs);
    double sum = 0, peak = 0;
    for (int32_t i = 0; i < n; i++) {
        sum += (double)samples[i] * samples[i];
        peak = std::fmax(peak, std::fabs(samples[i]));
    }
    s->accepted++;
    s->pending = 1;
    char line[256];
    snprintf(line, sizeof line, "accept %s n=%d rate=%d samples=%d rms=%.5f peak=%.5f",
             fake_base(s->spotter->keywords_file).c_str(), s->accepted, sample_rate, n,
             n > 0 ? std::sqrt(sum / n) : 0.0, peak);
    fake_record(line);
}

int32_t SherpaOnnxIsKeywordStreamReady(const SherpaOnnxKeywordSpotter *, const SherpaOnnxOnlineStream *stream)
{
    return stream->pending;
}

void SherpaOnnxDecodeKeywordStream(const SherpaOnnxKeywordSpotter *spotter, const SherpaOnnxOnlineStream *cs)
{
    SherpaOnnxOnlineStream *s = const_cast<SherpaOnnxOnlineStream *>(cs);
    s->pending = 0;
    for (const fake_script_line_t &line : spotter->script) {
        if (line.chunk != s->accepted)
            continue;
        if (!line.hold_path.empty()) {
            fake_record("hold " + line.hold_path);
            for (int i = 0; i < 600 && access(line.hold_path.c_str(), F_OK) != 0; i++)
                usleep(50 * 1000);
        } else {
            s->heard = line.keyword;
        }
    }
}

void SherpaOnnxResetKeywordStream(const SherpaOnnxKeywordSpotter *, const SherpaOnnxOnlineStream *cs)
{
    SherpaOnnxOnlineStream *s = const_cast<SherpaOnnxOnlineStream *>(cs);
    s->heard.clear();
    fake_record("reset " + fake_base(s->spotter->keywords_file));
}

const SherpaOnnxKeywordResult *SherpaOnnxGetKeywordResult(const SherpaOnnxKeywordSpotter *,
                                                          const SherpaOnnxOnlineStream *cs)
{
    SherpaOnnxOnlineStream *s = const_cast<SherpaOnnxOnlineStream *>(cs);
    SherpaOnnxKeywordResult *r = new SherpaOnnxKeywordResult();
    r->keyword = strdup(s->heard.c_str());
    r->tokens = strdup("");
    r->json = strdup("{}");
    s->heard.clear();
    return r;
}

void SherpaOnnxDestroyKeywordResult(const SherpaOnnxKeywordResult *r)
{
    if (!r)
        return;
    free(const_cast<char *>(r->keyword));
    free(const_cast<char *>(r->tokens));
    free(const_cast<char *>(r->json));
    delete r;
}
}
