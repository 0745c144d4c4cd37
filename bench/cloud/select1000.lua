-- GET 1000 customer rows of the bench team.
wrk.method = "GET"
wrk.path = "/rest/v1/map_customers?select=*&limit=1000"
wrk.headers["apikey"] = os.getenv("QB_CLOUD_ANON_KEY")
wrk.headers["Authorization"] = "Bearer " .. os.getenv("QB_BENCH_TOKEN")
