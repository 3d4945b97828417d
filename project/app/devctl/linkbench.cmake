# Link bench tools: the link shared memory (vq_link_shm), the bench host linkhost with
# its older builds of the CRSF forwarder and ESP8285 updater, and link_shm_faker.
vq_component(vq_link_shm SOURCES src/link_shm.cpp LIBS vq_shm_rwlock)

vq_component(vq_linkhost_proto SOURCES src/linkhost_frame.cpp LIBS vq_k4x7 vq_link_shm)
target_include_directories(vq_linkhost_proto PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vq_linkhost_proto PUBLIC vq_esp82_bridge)
vq_program(linkhost SOURCES
  src/linkhost_main.cpp src/linkhost_poll.cpp src/linkhost_crsf.cpp src/linkhost_ota.cpp
  LIBS vq_linkhost_proto vq_esp82_bridge vq_k4x7 vq_link_shm)
vq_program(link_shm_faker SOURCES src/link_shm_faker.cpp LIBS vq_link_shm)

vq_unit_test(linkhost_frame_test SOURCES test/linkhost_frame_test.cpp LIBS vq_linkhost_proto)
vq_unit_test(link_shm_test SOURCES test/link_shm_test.cpp LIBS vq_link_shm)
vq_integration_test(linkhost_test SOURCES test/linkhost_test.cpp LIBS vq_link_shm)
vq_integration_test(link_shm_faker_test SOURCES test/link_shm_faker_test.cpp LIBS vq_link_shm)
