# Decoder channels of the media framework stand-in (RK_MPI_VDEC_*) on libavcodec.
vq_component(vq_rockit_vdec SOURCES vdec.cpp vdec_mb_pool.cpp LIBS vq_rockit PkgConfig::VQ_FFMPEG_ENC)
