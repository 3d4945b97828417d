# Soak core: start-up, run state and workflow, failure arbiter, results and reports,
# monitor, hardware and process helpers.
vq_component(vq_soak_core
  SOURCES src/ag_log.cpp
  LIBS vq_sysfs vq_beeper vq_vendor_storage)
target_include_directories(vq_soak_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
