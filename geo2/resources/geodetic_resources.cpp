/*
 * Wires the geodetic data of the library together, fills it, empties it and tears it down. The
 * constructor connects the members and makes the collection; build then opens the dataset, gives
 * the lists their loaders, passes the catalogue paths on and makes the transform manager last.
 * Emptying keeps the member objects, so the same container can be built again.
 */
#include "geo2/resources/geodetic_resources.h"

#include "foundation/base/unicode.h"
#include "geo2/resources/library_services.h"

namespace Vexlo::geo2 {

// Members are initialised in declaration order, so epsg has to stay declared before the lists that
// are given it. The collection factory runs in the body, when the members it can reach through the
// resources exist.
geodetic_resources::geodetic_resources()
    : epsg(std::string()),
      geoid_models(&epsg),
      predefined_configurations(epsg, geoid_models, shift_models),
      tidal_datums(epsg)
{
    if (const collection_factory factory = registered_collection_factory()) {
        collection_ = factory(*this);
    }
}

void geodetic_resources::build(const std::u16string& epsg_dataset_path, const geoid_loader& geoids,
                               const shift_loader& shifts, const predefined_loader& predefined,
                               const std::u16string& common_catalogue_path, const std::u16string& user_catalogue_path)
{
    const std::string dataset = utf16_to_utf8(epsg_dataset_path);
    // The test below also reports an open dataset whose last_error is set, so a message left by an
    // earlier build must not survive into this one.
    epsg.last_error.clear();
    epsg.reopen(dataset);
    if (!dataset.empty() && (!epsg.is_open() || !epsg.last_error.empty())) {
        report_resource_problem({dataset, 0,
                                 "the EPSG dataset cannot be opened or read" +
                                     (epsg.last_error.empty() ? std::string() : ": " + epsg.last_error)});
    }
    // Follows the reopening because geoid_models was given the address of epsg and may load at
    // once here.
    set_model_list_loaders(geoids, shifts);
    predefined_configurations.set_loader(predefined);
    user_catalogue_ = user_catalogue_path;
    common_catalogue_ = common_catalogue_path;
    if (collection_) {
        const std::string user = utf16_to_utf8(user_catalogue_path);
        const std::string common = utf16_to_utf8(common_catalogue_path);
        // Ends with this block, before the services factory runs; that factory can therefore take
        // the same non-recursive lock itself.
        const std::lock_guard guard(collection_->lock());
        // -1 is an unreadable user catalogue (none yet on a first start): the collection then
        // writes an empty one and fills it on its next initialisation.
        collection_->set_catalogue_paths(common, user);
    }
    // One transform manager per resources object, made on the first build.
    if (!transforms_) {
        // A later build keeps the existing manager, so pointers from get_transform_manager stay
        // valid. If the factory is missing or returns null, transforms_ stays null and the next
        // build tries again.
        if (const transform_services_factory factory = registered_transform_services()) {
            transform_services_ = factory(*this);
            if (transform_services_) {
                transforms_ = std::make_unique<TransformManager>(*transform_services_);
            }
        }
    }
}

geodetic_resources::~geodetic_resources()
{
    transforms_.reset();
    transform_services_.reset();
    collection_.reset();
}

void geodetic_resources::set_model_list_loaders(const geoid_loader& geoids, const shift_loader& shifts)
{
    geoid_models.load(geoids);
    shift_models.load(shifts);
}

void geodetic_resources::clear_model_lists()
{
    geoid_models.clear();
    shift_models.clear();
}

void geodetic_resources::release()
{
    // Null until a build has made the manager.
    if (transforms_) {
        transforms_->clear();
    }
    predefined_configurations.clear();
    geoid_models.clear();
    shift_models.clear();
    clear_collection();
}

void geodetic_resources::clear_collection()
{
    // The caller must not already hold the holder's lock, here or through release: std::mutex
    // cannot be locked twice by one thread.
    if (collection_) {
        const std::lock_guard guard(collection_->lock());
        collection_->clear();
    }
}

} // namespace Vexlo::geo2
