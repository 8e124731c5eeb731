/*
 * Supplies an empty resource set whose static storage keeps the pointer valid.
 */
#include "resources/zav_resources.h"
const pf_resource_set *zav_app_resources() {
  static const pf_resource_set set = {nullptr, 0};
  return &set;
}
