// The catalog commands the picture organiser sends, and its progress event,
// as one interface so tests can hand in a stand-in.
import { catalogSidecarApi, onCatalogSidecarEvent, type CatalogEventPayload, type CatalogReply } from "../../sidecar";

export type PictureRoot = CatalogReply<"catalog_list_roots">["roots"][number];
export type PictureModelStatus = CatalogReply<"picture_model_status">["status"];
export type PictureAnalysisJob = NonNullable<CatalogReply<"picture_get_analysis_job">["job"]>;
export type PictureCollection = CatalogReply<"picture_list_collections">["collections"][number];
export type PictureItem = CatalogReply<"picture_list_items">["items"][number];
export type PictureSearchReply = CatalogReply<"picture_semantic_search">;
export type PictureCopyJob = CatalogReply<"picture_apply_copy_plan">["job"];
export type PictureCopyPlanReply = CatalogReply<"picture_build_copy_plan">;
export type PictureCopyPlanItem = PictureCopyPlanReply["items"][number];
export type PictureAnalysisProgress = CatalogEventPayload<"picture-analysis-progress">;

export type CopyLayout = "primary_category" | "collection_folders";
export type PictureLabel = "positive" | "negative";

export interface PictureOrganiserApi {
  catalogListRoots(payload: object): Promise<{ roots: PictureRoot[] }>;
  pictureModelStatus(payload: object): Promise<{ status: PictureModelStatus }>;
  pictureInstallModel(payload: { sourcePath: string }): Promise<{ status: PictureModelStatus }>;
  pictureListCollections(payload: object): Promise<{ collections: PictureCollection[] }>;
  pictureGetAnalysisJob(payload: object): Promise<{ job: PictureAnalysisJob | null }>;
  pictureStartAnalysis(payload: { rootPaths: string[] }): Promise<{ job: PictureAnalysisJob }>;
  pictureCancelAnalysis(payload: { jobId: string }): Promise<{ job: PictureAnalysisJob }>;
  pictureListItems(payload: { collectionId: string; offset: number; limit: number }): Promise<{ items: PictureItem[]; total: number }>;
  pictureSemanticSearch(payload: { query: string; collectionId: string; offset: number; limit: number }): Promise<PictureSearchReply>;
  pictureSetLabels(payload: { labels: { fileId: string; collectionId: string; label: PictureLabel }[] }): Promise<unknown>;
  pictureBuildCopyPlan(payload: {
    destinationRoot: string;
    layout: CopyLayout;
    collisionPolicy: "rename";
    collectionIds: string[];
    fileIds?: string[];
  }): Promise<PictureCopyPlanReply>;
  pictureApplyCopyPlan(payload: { jobId: string }): Promise<{ job: PictureCopyJob }>;
  pictureUndoCopy(payload: { jobId: string }): Promise<{ job: PictureCopyJob }>;
  /** Follows "picture-analysis-progress"; gives the unsubscribe. */
  onAnalysisProgress(handler: (payload: PictureAnalysisProgress) => void): () => void;
}

export const pictureOrganiserApi: PictureOrganiserApi = {
  catalogListRoots: (payload) => catalogSidecarApi.catalogListRoots(payload),
  pictureModelStatus: (payload) => catalogSidecarApi.pictureModelStatus(payload),
  pictureInstallModel: (payload) => catalogSidecarApi.pictureInstallModel(payload),
  pictureListCollections: (payload) => catalogSidecarApi.pictureListCollections(payload),
  pictureGetAnalysisJob: (payload) => catalogSidecarApi.pictureGetAnalysisJob(payload),
  pictureStartAnalysis: (payload) => catalogSidecarApi.pictureStartAnalysis(payload),
  pictureCancelAnalysis: (payload) => catalogSidecarApi.pictureCancelAnalysis(payload),
  pictureListItems: (payload) => catalogSidecarApi.pictureListItems(payload),
  pictureSemanticSearch: (payload) => catalogSidecarApi.pictureSemanticSearch(payload),
  pictureSetLabels: (payload) => catalogSidecarApi.pictureSetLabels(payload),
  pictureBuildCopyPlan: (payload) => catalogSidecarApi.pictureBuildCopyPlan(payload),
  pictureApplyCopyPlan: (payload) => catalogSidecarApi.pictureApplyCopyPlan(payload),
  pictureUndoCopy: (payload) => catalogSidecarApi.pictureUndoCopy(payload),
  onAnalysisProgress: (handler) => onCatalogSidecarEvent("picture-analysis-progress", (payload) => handler(payload as PictureAnalysisProgress)),
};
