// Media framework stand-in: the RK_MPI_* calls of the goggles' programs, declared
// by us from what the programs call; implemented on FFmpeg's libraries and plain memory.
#pragma once
#include "rk_mpi_sys.h"
#include "rk_mpi_venc.h"
#include "rk_mpi_vi.h"
#include "rk_mpi_vpss.h"
