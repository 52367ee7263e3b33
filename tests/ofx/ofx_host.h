// A small OpenFX host over our declarations (ofx/ofx_api.h), for the tests
// and the benchmark: loads a plug-in binary as a host does (dlopen or
// LoadLibrary, the two exports, setHost), serves the property, image effect,
// parameter, multithread and message suites, and drives the actions. Images
// are the caller's buffers, described as the standard lays them out. Faults
// a host may commit are options: a suite it lacks, a fetch that fails, an
// image property it lacks.
#ifndef DENOIR_TESTS_OFX_HOST_H
#define DENOIR_TESTS_OFX_HOST_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "ofx/ofx_api.h"

namespace denoir::ofx_test {

using Value = std::variant<int, double, std::string, void*>;

// A property set: every handle the host gives out that the property suite
// takes (host, descriptors, clips, params, images, action arguments).
struct PropertySet {
  std::map<std::string, std::vector<Value>> values;
  std::set<std::string> lacking;  // gets of these answer kOfxStatErrUnknown
  std::mutex lock;
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  void Set(const std::string& name, std::vector<Value> v);
  // The values of name, or empty.
  std::vector<Value> Get(const std::string& name);
  std::string String(const std::string& name, int index = 0);
  int Int(const std::string& name, int index = 0);
  double Double(const std::string& name, int index = 0);
};

// An image as the test lays it out: data addresses the pixel (x1, y1).
struct ImageLayout {
  void* data = nullptr;
  int row_bytes = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string depth, components, premultiplication;
};

struct Clip {
  std::string name;
  PropertySet props;
  ImageLayout image;  // what clipGetImage hands out
  bool fail_fetch = false;
  // Called once, inside the next clipGetImage before it answers, on the
  // calling thread.
  std::function<void()> on_fetch;
};

struct Param {
  PropertySet props;
  std::atomic<double> value{0.0};
};

struct Effect;
struct ParamSet {
  Effect* effect;
};

struct Effect {
  PropertySet props;
  std::map<std::string, std::unique_ptr<Clip>> clips;
  std::map<std::string, std::unique_ptr<Param>> params;
  ParamSet param_set{this};
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  Clip& clip(const std::string& name) { return *clips.at(name); }
};

struct HostOptions {
  std::set<std::string> missing_suites;  // fetchSuite answers NULL for these
  unsigned cpus = 8;                     // what the multithread suite reports
  std::set<std::string> lacking_image_properties;
  bool multithread_fails = false;  // multiThread answers kOfxStatFailed, running nothing
  // Renders held together, this many at a time: each waits at its Source
  // fetch, and again at its release, until that many have arrived there (or
  // a minute has passed), so that all are under way before any has its
  // images and none is done before all have rendered.
  int renders_together = 0;
};

class Host {
 public:
  // Loads the binary and sets the host on its first plug-in; loaded() says
  // whether that worked.
  Host(const std::string& binary, HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool loaded() const { return plugin_ != nullptr; }
  const OfxPlugin& plugin() const { return *plugin_; }
  int plugin_count() const { return plugin_count_; }

  OfxStatus Action(const char* action, const void* handle, PropertySet* in, PropertySet* out);

  // Load, Describe, DescribeInContext(context) and CreateInstance, each
  // answering kOfxStatOK, or the first status that is not. The descriptor and
  // instance stay for the test.
  OfxStatus Start(const char* context = kOfxImageEffectContextFilter);
  // DestroyInstance (when there is one), then Unload.
  OfxStatus Stop();

  Effect& descriptor() { return descriptor_; }
  Effect& context_descriptor() { return context_; }
  Effect& instance() { return *instance_; }

  // The instance's Render over window at time 0.
  OfxStatus Render(const OfxRectI& window);
  // The parameter's value on the instance.
  void SetBlend(double value) { instance_->params.at("blend")->value = value; }

  std::vector<std::string> messages();
  int images_fetched() const { return fetched_; }
  int images_released() const { return released_; }
  // Suite calls the plug-in had no business making, by name.
  std::vector<std::string> violations();
  int threads_started() const { return threads_started_; }
  // The bands the renders asked for: the multithread suite's threads, and one
  // for each render that called no multiThread (it ran alone).
  int bands_requested() const { return threads_started_ + renders_alone_; }

  // Implementation for the suites' functions.
  static Host* current;
  HostOptions options;
  const void* FetchSuite(const char* name, int version);
  OfxStatus GetImage(Clip& clip, OfxPropertySetHandle* image);
  OfxStatus ReleaseImage(OfxPropertySetHandle image);
  void Message(const std::string& text);
  void Violation(const std::string& what);
  std::atomic<int> threads_started_{0};
  std::atomic<int> renders_alone_{0};

 private:
  void* library_ = nullptr;
  OfxPlugin* plugin_ = nullptr;
  int plugin_count_ = 0;
  PropertySet host_props_;
  OfxHost host_{};
  Effect descriptor_, context_;
  std::unique_ptr<Effect> instance_;
  std::mutex lock_;
  std::vector<std::string> messages_, violations_;
  std::set<PropertySet*> images_;
  std::atomic<int> fetched_{0}, released_{0};
  // Waits until renders_together calls have arrived at this point.
  void Together(int& arrived);
  std::mutex together_lock_;
  std::condition_variable together_;
  int fetches_arrived_ = 0, releases_arrived_ = 0;
  std::set<PropertySet*> sources_;  // the Source images out
};

}  // namespace denoir::ofx_test

#endif
