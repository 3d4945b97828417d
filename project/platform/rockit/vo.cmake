# Video output and media memory of the media framework stand-in.
vq_component(vq_rockit_vo SOURCES mmz.cpp vo.cpp vo_panel.cpp LIBS vq_rockit)
vq_unit_test(rockit_vo_test SOURCES test/vo_test.cpp LIBS vq_rockit_vo)
