// Our declarations of sherpa-onnx's keyword-spotter interface against the real library:
// a spotter with missing model files is refused, and with debug on the library echoes
// back each field we set, which shows that both sides agree on the record's layout.
#include "sherpa_onnx_kws.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Runs fn with standard error going to a file; returns what was written there.
template <typename F> static std::string capture_stderr(F fn)
{
    char path[] = "/tmp/sherpa_real_test.XXXXXX";
    int fd = mkstemp(path);
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, n);
    close(fd);
    unlink(path);
    return text;
}

TEST(SherpaOnnxReal, MissingModelsGiveNullAndDebugEchoesTheConfiguration)
{
    SherpaOnnxKeywordSpotterConfig c = {};
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 80;
    c.model_config.transducer.encoder = "/nonexistent/kws/encoder.onnx";
    c.model_config.transducer.decoder = "/nonexistent/kws/decoder.onnx";
    c.model_config.transducer.joiner = "/nonexistent/kws/joiner.onnx";
    c.model_config.tokens = "/nonexistent/kws/tokens.txt";
    c.model_config.num_threads = 3;
    c.model_config.provider = "cpu";
    c.model_config.debug = 1;
    c.model_config.model_type = "zipformer2";
    c.max_active_paths = 7;
    c.num_trailing_blanks = 2;
    c.keywords_score = 1.5f;
    c.keywords_threshold = 0.03f;
    c.keywords_file = "/nonexistent/kws/keywords_zh.txt";

    const SherpaOnnxKeywordSpotter *spotter = nullptr;
    std::string log = capture_stderr([&] { spotter = SherpaOnnxCreateKeywordSpotter(&c); });
    EXPECT_EQ(spotter, nullptr);
    const char *echoed[] = {
        "sampling_rate=16000",
        "feature_dim=80",
        "encoder=\"/nonexistent/kws/encoder.onnx\"",
        "decoder=\"/nonexistent/kws/decoder.onnx\"",
        "joiner=\"/nonexistent/kws/joiner.onnx\"",
        "tokens=\"/nonexistent/kws/tokens.txt\"",
        "num_threads=3",
        "provider=\"cpu\"",
        "debug=True",
        "model_type=\"zipformer2\"",
        "max_active_paths=7",
        "num_trailing_blanks=2",
        "keywords_score=1.5",
        "keywords_threshold=0.03",
        "keywords_file=\"/nonexistent/kws/keywords_zh.txt\"",
    };
    for (const char *field : echoed)
        EXPECT_NE(log.find(field), std::string::npos) << field << "\n" << log;
}

TEST(SherpaOnnxReal, DebugOffStaysQuiet)
{
    SherpaOnnxKeywordSpotterConfig c = {};
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 80;
    c.model_config.tokens = "/nonexistent/kws/tokens.txt";
    c.keywords_file = "/nonexistent/kws/keywords_en.txt";
    const SherpaOnnxKeywordSpotter *spotter = nullptr;
    std::string log = capture_stderr([&] { spotter = SherpaOnnxCreateKeywordSpotter(&c); });
    EXPECT_EQ(spotter, nullptr);
    EXPECT_EQ(log.find("KeywordSpotterConfig("), std::string::npos) << log;
}
