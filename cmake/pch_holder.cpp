// Holds the precompiled header every Qt test reuses.
int main()
{
    return 0;
}
