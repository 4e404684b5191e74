#pragma once
// The C library's file families over a temporary game-data and user folder,
// with the "files" guest fixture loaded and linked against them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bionic/bionic_runtime.h"
#include "bionic/guest_errno.h"
#include "bionic/virtual_fs.h"
#include "guest_rig.h"
#include "tests/bionic/temp_roots.h"


class FileRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roots.InitFs(vfs);
    runtime = std::make_unique<BionicRuntime>(&rig.cpu, &rig.loader, &vfs);
    runtime->RegisterAll();
    rig.Load(GuestFixture("files"));
    rig.Link();
    SetGuestErrno(0);
  }

  template <typename... A>
  uint64_t Call(const std::string& name, A... args) {
    return rig.Call(name, args...);
  }
  // A guest int result, sign-extended.
  template <typename... A>
  int32_t CallInt(const std::string& name, A... args) {
    return static_cast<int32_t>(rig.Call(name, args...));
  }
  template <typename... A>
  int64_t CallLong(const std::string& name, A... args) {
    return static_cast<int64_t>(rig.Call(name, args...));
  }

  TempRoots roots;
  VirtualFs vfs;
  GuestRig rig;
  std::unique_ptr<BionicRuntime> runtime;
};
