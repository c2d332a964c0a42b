// Holds the precompiled header every Qt library reuses.
namespace pelmora::pch {
int holder()
{
    return 0;
}
} // namespace pelmora::pch
