# A 20^4 sweep as 4 shards run one after the other and merged, against the
# single run; the merge against cat on the same files.
if(TARGET keltsweep AND TARGET KeltCoilServer)
  add_executable(shard_bench ${CMAKE_CURRENT_LIST_DIR}/ShardBench.cpp)
  target_link_libraries(shard_bench PRIVATE platform_com Qt6::Core ${CMAKE_DL_LIBS})
  target_compile_definitions(shard_bench PRIVATE
    KELTSWEEP="$<TARGET_FILE:keltsweep>"
    KELT_COIL_SERVER="$<TARGET_FILE:KeltCoilServer>")
  add_dependencies(shard_bench keltsweep KeltCoilServer)
endif()
