// What a surface configuration reads of its Spd2 data files: the first vessel's name from the
// file's metadata and the file's extent from a read-only file collection.
#include "grid5/surface_configuration.h"

#include "spd2/file/spd_file.h"
#include "spd2/reading/file_collection.h"
#include "spd2/records/metadata.h"

#include <exception>

namespace Vexlo::Spd2::Surface {

namespace {

// Answers two questions about one Spd2 data file, opening it on each call: which vehicle its
// metadata names first and which rectangle its contents cover. The inspector holds no state, so
// the calls are independent and can come in either order. A false return covers a failed open or
// read as well as a thrown std::exception, and leaves the caller's output arguments as they were.
class spd2_file_inspector final : public data_file_inspector {
public:
    bool vessel_name(const std::filesystem::path& file, std::string& name) override
    {
        try {
            SpdFile spd;
            if (!spd.Open(file, SpdFile::kRead)) {
                return false;
            }
            MetaData metadata;
            const bool read = spd.ReadMetaData(metadata);
            // Closed before the result is looked at, so a failed metadata read takes the same
            // path.
            spd.Close();
            if (!read) {
                return false;
            }
            name = metadata.configuration.GetFirstVehicleName();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool bounds(const std::filesystem::path& file, double& min_x, double& min_y, double& max_x, double& max_y) override
    {
        try {
            SPDFileCollection collection({file}, true, true, SPDFileCollection::kOpenFileLimit);
            if (collection.Size() == 0 || !collection.Entry(0).has_extents) {
                return false;
            }
            // Corner order is minimum x, minimum y, maximum x, maximum y.
            const auto box = collection.GetBounds(BoundsKind::C);
            collection.Close();
            min_x = box[0];
            min_y = box[1];
            max_x = box[2];
            max_y = box[3];
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

} // namespace

data_file_inspector& spd2_data_file_inspector()
{
    // Built on the first call and shared by later callers.
    static spd2_file_inspector inspector;
    return inspector;
}

} // namespace Vexlo::Spd2::Surface
